#!/bin/bash
# The line editor on a real terminal (a detached tmux session): typing a line
# with arrows, Home/End, history and TAB gives the same screen as the same
# keys in a scripted session.
# Usage: editor_terminal.sh SHELL_HOST
set -u
SHELL_HOST=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
[ -x "$SHELL_HOST" ] || { echo "missing $SHELL_HOST"; exit 1; }

WORK=$(mktemp -d)
SOCKET="editor-test-$$"
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

mkdir -p "$WORK/fs0/alpha" "$WORK/fs0/beta dir"
echo hi > "$WORK/fs0/apple.txt"

# One typed step: tmux key names for the terminal, key-script text for the script.
STEPS=(
  "fs0: Enter|fs0:\n"
  "e c h o Space w o r d Left Left Left Left X End Space ! Enter|echo word{Left}{Left}{Left}{Left}X{End} !\n"
  "Up Home Right Right Right Right Right Y Enter|{Up}{Home}{Right}{Right}{Right}{Right}{Right}Y\n"
  "t y p e Space a p Tab Enter|type ap{Tab}\n"
  "c d Space b Tab Home e c h o Space Enter|cd b{Tab}{Home}echo \n"
  "e x i t|exit"
)

script=""
for step in "${STEPS[@]}"; do script+="${step#*|}"; done
printf '%b\n' "$script" > "$WORK/fs0/keys.txt"
(cd "$WORK" && "$SHELL_HOST" --keys fs0/keys.txt --volume fs0 -- -nomap -noversion -nostartup) > "$WORK/scripted" 2>&1

pane() { tmx capture-pane -p -t editor | sed -e 's/[[:space:]]*$//' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
wait_for() {
  for _ in $(seq 100); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: '$1' never showed; the pane:"; pane | sed 's/^/    | /'
  exit 1
}

tmx new-session -d -s editor -x 80 -y 25 -c "$WORK" \
  "$SHELL_HOST" --volume fs0 -- -nomap -noversion -nostartup
wait_for "Shell>"
for step in "${STEPS[@]}"; do
  for key in ${step%%|*}; do
    tmx send-keys -t editor "$key"
    sleep 0.05
  done
  sleep 0.3
done
wait_for "> exit"
pane > "$WORK/terminal"
tmx send-keys -t editor Enter

# The scripted run ends after "exit" and its Enter; drop trailing blank rows.
sed -e 's/[[:space:]]*$//' "$WORK/scripted" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$WORK/scripted.trim"
if ! diff -u "$WORK/scripted.trim" "$WORK/terminal"; then
  echo "FAIL: the terminal session differs from the scripted one"
  exit 1
fi
cat "$WORK/terminal"
echo "editor terminal session: ok"
