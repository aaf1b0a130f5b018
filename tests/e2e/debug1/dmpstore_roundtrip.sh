#!/bin/bash
# dmpstore -s on one machine, -l on a machine with a fresh variable file: the
# non-volatile variables come back one for one (the variable files compared
# line by line, each line one variable), and the volatile ones read back alike.
# Usage: dmpstore_roundtrip.sh SHELL_HOST [--arch ia32]
set -u
SHELL_HOST=$1
shift
[ -x "$SHELL_HOST" ] || { echo "missing $SHELL_HOST"; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/fs0"

name_hex() { printf '%s' "$1" | iconv -f ascii -t utf-16be | od -An -tx1 | tr -d ' \n'; }
G=8be4df61-93ca-11d2-aa0d-00e098032b8c
V=12345678-1234-1234-1234-123456789abc
{
  echo "HOSTVARS 1"
  echo "$G 00000007 $(name_hex PlatformLang) 656e2d555300"
  echo "$G 00000007 $(name_hex Lang) 656e6700"
  echo "$G 00000007 $(name_hex Boot0001) 0100000010"
  echo "$G 00000007 $(name_hex BootOrder) 0100"
  echo "$G 00000003 $(name_hex NvBsOnly) 00ff7f80"
  echo "$V 00000007 $(name_hex Vendor1) $(printf '%0500d' 0 | tr 0 5a)"
  echo "$V 00000003 $(name_hex Vendor2) 00"
} > "$WORK/vars.first"

cat > "$WORK/fs0/save.nsh" <<'NSH'
fs0:
setvar Volatile1 -guid 12345678-1234-1234-1234-123456789abc -bs -rt 0102
setvar Volatile2 -bs "L^"text^""
dmpstore -all -s saved.bin
echo saved %lasterror%
dmpstore -guid 12345678-1234-1234-1234-123456789abc > first.txt
dmpstore volatile2 >> first.txt
NSH
cat > "$WORK/fs0/load.nsh" <<'NSH'
fs0:
dmpstore -all -l saved.bin > nul
dmpstore -guid 12345678-1234-1234-1234-123456789abc > second.txt
dmpstore volatile2 >> second.txt
NSH

run() {
  (cd "$WORK" && "$SHELL_HOST" "$@" --plain --volume fs0 -- -nomap -noversion -nostartup "fs0:\\$SCRIPT") \
    > "$WORK/out" 2>&1 < /dev/null
}
cp "$WORK/vars.first" "$WORK/vars.a"
SCRIPT=save.nsh run --vars "$WORK/vars.a" "$@" || { echo "FAIL: first run"; cat "$WORK/out"; exit 1; }
grep -q 'saved 0x00000000' "$WORK/out" || { echo "FAIL: the save did not succeed"; cat "$WORK/out"; exit 1; }
SCRIPT=load.nsh run --vars "$WORK/vars.b" "$@" || { echo "FAIL: second run"; cat "$WORK/out"; exit 1; }

ok=1
# Each line of a variable file is one variable; the order of the store may differ.
if ! diff <(sort "$WORK/vars.a") <(sort "$WORK/vars.b"); then
  echo "FAIL: the non-volatile variables differ (first < > second)"; ok=0
fi
if ! diff "$WORK/fs0/first.txt" "$WORK/fs0/second.txt"; then
  echo "FAIL: the variables read back differently (first < > second)"; ok=0
fi
# Redirected output is UCS-2.
second=$(iconv -f utf-16 -t utf-8 "$WORK/fs0/second.txt")
for name in Vendor1 Vendor2 Volatile1 Volatile2; do
  grep -q ":$name'" <<< "$second" || { echo "FAIL: $name missing after the load"; ok=0; }
done
[ $ok = 1 ] || exit 1
echo "dmpstore round trip: ok"
