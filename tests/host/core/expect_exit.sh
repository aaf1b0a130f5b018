#!/bin/sh
# expect_exit.sh STATUS PATTERN COMMAND...
# Runs COMMAND with standard input from /dev/null, then checks that it ended
# with STATUS and that its output (standard output and error together)
# matches the extended regular expression PATTERN (empty: no check).
want=$1 pattern=$2
shift 2
out=$("$@" </dev/null 2>&1)
got=$?
printf '%s\n' "$out"
if [ "$got" != "$want" ]; then
  echo "expect_exit: exit status $got, wanted $want" >&2
  exit 1
fi
if [ -n "$pattern" ] && ! printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
  echo "expect_exit: output does not match: $pattern" >&2
  exit 1
fi
exit 0
