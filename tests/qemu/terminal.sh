#!/bin/bash
# tools/run --qemu on a real terminal (a detached tmux session): what is typed there
# reaches the shell under U-Boot, `exit` ends the run, and the terminal's settings are
# what they were before.
# Usage: terminal.sh ARCH SHELL_EFI FOLDER
# Exit status: 0 pass, 1 fail, 77 tmux, QEMU or U-Boot not installed (a skip).
set -u
ARCH=$1 SHELL_EFI=$2 FOLDER=$3
repo=$(cd "$(dirname "$0")/../.." && pwd)

command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }
case $ARCH in
    x64) qemu=qemu-system-x86_64 board=qemu-x86_64 ;;
    ia32) qemu=qemu-system-i386 board=qemu-x86 ;;
    *) echo "unknown arch $ARCH"; exit 1 ;;
esac
if ! command -v "$qemu" >/dev/null || [ ! -f "/usr/lib/u-boot/$board/u-boot.rom" ]; then
    echo "QEMU or U-Boot is not installed: skipped"
    exit 77
fi
[ -f "$SHELL_EFI" ] || { echo "missing $SHELL_EFI"; exit 1; }

WORK=$(mktemp -d)
SOCKET="qemu-terminal-$$"
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pane() { tmx capture-pane -p -t run; }
show() { pane | sed 's/^/    | /'; }

# Waits until a pane line matches the regex (grep -E), up to $2 tenths of a second.
wait_line() {
    local regex=$1 tenths=${2:-300}
    for _ in $(seq "$tenths"); do
        pane | grep -qE -- "$regex" && return 0
        sleep 0.1
    done
    fail "'$regex' never showed; the pane:"
    show
    return 1
}

cat >"$WORK/run.sh" <<SCRIPT
stty -a > "$WORK/before"
SHELL_EFI="$SHELL_EFI" RUN_SECONDS=120 "$repo/tools/run" --qemu "$ARCH" "$FOLDER"
echo "\$?" > "$WORK/status"
stty -a > "$WORK/after"
exec sleep 120
SCRIPT
tmx new-session -d -s run -x 100 -y 32 bash "$WORK/run.sh"

# A user waits out the start-up countdown, then types at the prompt.
if wait_line 'Shell> ?$' 600; then
    tmx send-keys -t run -l "echo hello"
    tmx send-keys -t run Enter
    if wait_line '^hello *$'; then
        tmx send-keys -t run -l "exit"
        tmx send-keys -t run Enter
    fi
fi

for _ in $(seq 300); do
    [ -s "$WORK/after" ] && break
    sleep 0.1
done
if [ ! -s "$WORK/after" ]; then
    fail "the run did not end; the pane:"
    show
else
    [ "$(cat "$WORK/status")" = 0 ] || { fail "exit status $(cat "$WORK/status")"; show; }
    diff -u "$WORK/before" "$WORK/after" || fail "terminal settings differ after the run"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
[ -n "${TERMINAL_SHOW-}" ] && show
echo "ok"
