#!/bin/bash
# The text editor on a real terminal (a detached tmux session): a new file
# typed, CTRL-S and Enter save it, CTRL-Q quits, and the console comes back
# to the shell; the file's bytes are checked on the host.
# Usage: edit_terminal.sh SHELL_HOST
set -u
SHELL_HOST=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
[ -x "$SHELL_HOST" ] || { echo "missing $SHELL_HOST"; exit 1; }

WORK=$(mktemp -d)
SOCKET="edit-test-$$"
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT
mkdir -p "$WORK/fs0"

pane() { tmx capture-pane -p -t edit | sed -e 's/[[:space:]]*$//'; }
wait_for() {
  for _ in $(seq 100); do
    pane | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "FAIL: '$1' never showed; the pane:"; pane | sed 's/^/    | /'
  exit 1
}
wait_gone() {
  for _ in $(seq 100); do
    pane | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  echo "FAIL: '$1' stayed; the pane:"; pane | sed 's/^/    | /'
  exit 1
}
keys() {
  for key in "$@"; do
    tmx send-keys -t edit "$key"
    sleep 0.05
  done
}

tmx new-session -d -s edit -x 80 -y 25 -c "$WORK" \
  "$SHELL_HOST" --volume fs0 -- -nomap -noversion -nostartup
wait_for "Shell>"
keys f s 0 : Enter
wait_for "FS0:\\>"
keys e d i t Space t . t x t Enter
wait_for "UEFI EDIT 2.0 t.txt"
keys a b c C-s
wait_for "File to Save: [t.txt]"
keys Enter
wait_for "1 Lines Wrote"
keys C-q
wait_gone "UEFI EDIT"
wait_for "FS0:\\>"
keys t y p e Space t . t x t Enter
wait_for "abc"
keys e x i t Enter

want=$(printf '\xff\xfea\x00b\x00c\x00' | od -An -tx1)
got=$(od -An -tx1 "$WORK/fs0/t.txt")
if [ "$want" != "$got" ]; then
  echo "FAIL: t.txt holds$got, expected$want"
  exit 1
fi
echo "edit terminal session: ok"
