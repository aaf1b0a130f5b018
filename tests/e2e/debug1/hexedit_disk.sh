#!/bin/bash
# hexedit on a disk image published with --disk: two bytes typed at the start
# of block 2, one more at its last byte (reached with Go To Offset), saved
# after the question; cmp then finds exactly those three bytes changed.
# Usage: hexedit_disk.sh SHELL_HOST
set -u
SHELL_HOST=$(realpath -m "$1")
[ -x "$SHELL_HOST" ] || { echo "missing $SHELL_HOST"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/fs0"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) & 0xFF for i in range(16384)))" > "$WORK/disk.img"
cp "$WORK/disk.img" "$WORK/orig.img"
# BLK0 is the volume fs0, BLK1 the whole disk image.
printf 'fs0:\nhexedit -d blk1 2 1\n4142{Ctrl-G}1ff\nee{Ctrl-S}y{Ctrl-Q}echo %%lasterror%%\nexit\n' > "$WORK/fs0/keys.txt"
( cd "$WORK" && "$SHELL_HOST" --volume fs0 --disk disk.img --keys fs0/keys.txt --console 80x25 \
    -- -nomap -noversion -nostartup ) > "$WORK/out.txt" 2>&1
status=$?
[ $status -eq 0 ] || { echo "FAIL: shell-host ended with $status"; cat "$WORK/out.txt"; exit 1; }
grep -q '^0x00000000$' "$WORK/out.txt" || { echo "FAIL: hexedit did not end with success"; cat "$WORK/out.txt"; exit 1; }
# cmp -l: 1-based offset, old and new byte in octal.
got=$(cmp -l "$WORK/orig.img" "$WORK/disk.img" | awk '{print $1, $3}')
want=$(printf '1025 101\n1026 102\n1536 356')
if [ "$got" != "$want" ]; then
  echo "FAIL: the image changed elsewhere or not as typed"
  echo "want:"; echo "$want"; echo "got:"; echo "$got"
  exit 1
fi
[ "$(stat -c %s "$WORK/disk.img")" = 16384 ] || { echo "FAIL: the image changed size"; exit 1; }
echo "ok: only the three edited bytes differ"
