#!/bin/bash
# shell-host on a real terminal (a detached tmux session):
#   1. the key-echo test app shows its output and takes typed keys, CTRL-C
#      included (it must reach the app as a key and as a notification);
#   2. the default image shows its output;
# and after each run the terminal's settings are what they were before.
# Usage: tmux_session.sh SHELL_HOST KEY_ECHO_EFI SHELL_EFI
set -u
SHELL_HOST=$1 KEY_ECHO=$2 SHELL_EFI=$3

command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
for f in "$SHELL_HOST" "$KEY_ECHO" "$SHELL_EFI"; do
  [ -e "$f" ] || { echo "missing $f"; exit 1; }
done

WORK=$(mktemp -d)
SOCKET="console-test-$$"
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

pane() { tmx capture-pane -p -t "$1"; }

# Waits until the pane shows the text (up to about 20 s).
wait_for() {
  local session=$1 text=$2
  for _ in $(seq 200); do
    pane "$session" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "$session: '$text' never showed; the pane:"
  pane "$session" | sed 's/^/    | /'
  return 1
}

# As wait_for, with "[break]" taken out of the pane first.
wait_for_unbroken() {
  local session=$1 text=$2
  for _ in $(seq 200); do
    pane "$session" | sed 's/\[break\]//' | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "$session: '$text' never showed; the pane:"
  pane "$session" | sed 's/^/    | /'
  return 1
}

wait_file() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Starts a session that records stty before and after the command.
start() {
  local session=$1; shift
  cat > "$WORK/$session.sh" <<SCRIPT
stty -a > "$WORK/$session.before"
"\$@"
echo "\$?" > "$WORK/$session.status"
stty -a > "$WORK/$session.after"
exec sleep 120
SCRIPT
  tmx new-session -d -s "$session" -x 100 -y 32 bash "$WORK/$session.sh" "$@"
}

check_sane() {
  local session=$1
  if ! wait_file "$WORK/$session.after"; then
    fail "$session: the run did not end"
    pane "$session" | sed 's/^/    | /'
    return
  fi
  if ! diff -u "$WORK/$session.before" "$WORK/$session.after"; then
    fail "$session: terminal settings differ after the run"
  fi
  for flag in icanon echo isig ixon icrnl; do
    grep -qE "(^| )$flag( |$)" "$WORK/$session.after" || fail "$session: '$flag' is off after the run"
  done
  [ "$(cat "$WORK/$session.status")" = 0 ] || fail "$session: exit status $(cat "$WORK/$session.status")"
}

# --- 1. Typed keys reach the app.
start echo "$SHELL_HOST" --image "$KEY_ECHO"
if wait_for echo "key echo: type, Esc ends"; then
  tmx send-keys -t echo -l "hello"
  tmx send-keys -t echo C-c
  tmx send-keys -t echo -l "x"
  tmx send-keys -t echo C-s C-q Enter Up F1 Home
  # The notification prints [break] when the key comes in, which may be while
  # the program still echoes the letters typed before it.
  wait_for_unbroken echo "> hello<ctrl C>x<ctrl S><ctrl Q>"
  wait_for echo "[break]"
  wait_for echo "> <scan 1><scan 11><scan 5>"
  tmx send-keys -t echo -l "abc"
  tmx send-keys -t echo BSpace BSpace Enter
  wait_for echo "> <scan 1><scan 11><scan 5>a"
  tmx send-keys -t echo Escape
  wait_for echo "bye"
fi
check_sane echo

# --- 2. The default image (the shell) shows its output; a shell that stays
# for commands is left with exit.
start shell "$SHELL_HOST" --image "$SHELL_EFI"
if wait_for shell "UEFI"; then
  sleep 1
  if [ ! -s "$WORK/shell.status" ] && wait_for shell "Shell>"; then
    tmx send-keys -t shell -l "exit"
    tmx send-keys -t shell Enter
  fi
fi
check_sane shell

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "ok"
