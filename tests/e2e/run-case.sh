#!/usr/bin/env bash
# run-case.sh [--save DIR] [--arch x64|ia32] SHELL_HOST CASE_DIR NAME
# Runs one end-to-end case on the host platform and compares its plain output.
# With --save, the compared output, standard error and the exit status are also
# left in DIR/out, DIR/err and DIR/status (for tests/e2e/rebless). --arch runs
# it at that width (shell-host --arch; default x64).
#   NAME.nsh       the script, copied to the volume's root as test.nsh
#   NAME.d/        optional fixture folder, copied to the volume first
#   NAME.input     optional standard input (typed keys, plain mode)
#   NAME.options   optional shell options (one line; default: -nomap -noversion fs0:\test.nsh)
#   NAME.host      optional extra shell-host options (one line)
#   NAME.expected  the exact output (plain text, LF line ends)
#   NAME.status    optional expected shell-host exit status (default 0)
#   NAME.apps      optional test applications (names, blank-separated) copied
#                  from the apps folder of the width's image build
#                  ($SHELL_EFI_APPS_DIR, default build/efi-ARCH/apps)
#                  to the volume's root as NAME.efi ("Shell" is the image itself);
#                  a name with an extension (test_driver.rom) is copied as it is
#   NAME.widths    optional: the widths the case runs at (first line, e.g. x64;
#                  default both), and on the next lines why
#   NAME.mtime     optional time (one line, UTC, as touch -d reads it) given to
#                  every file and folder of the volume before the run
#   NAME.vars      optional variable store to start from (shell-host's --vars
#                  file form: host/core/variables.cpp)
#   NAME.vars.expected  optional: the variable store the run must leave
#   NAME.sed       optional sed -E script applied to the output before the
#                  comparison (for what differs from run to run, such as addresses)
#   NAME.ARCH.sed  optional sed -E script applied after it at that width (what
#                  the IA32 run prints otherwise, such as 32-bit addresses)
set -uo pipefail
save=
arch=x64
while :; do
  case ${1:-} in
    --save) save=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    *) break ;;
  esac
done
shell_host=$1 dir=$2 name=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fs0"
[ -d "$dir/$name.d" ] && cp -a "$dir/$name.d/." "$work/fs0/"
cp "$dir/$name.nsh" "$work/fs0/test.nsh"
[ -f "$dir/$name.vars" ] && cp "$dir/$name.vars" "$work/vars"
if [ -f "$dir/$name.apps" ]; then
  apps_dir=${SHELL_EFI_APPS_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/build/efi-$arch/apps}
  # "Shell" is the image itself, beside the apps folder.
  for app in $(cat "$dir/$name.apps"); do
    from="$apps_dir/$app.efi"
    case $app in *.*) from="$apps_dir/$app" ;; esac
    [ "$app" = Shell ] && from="$apps_dir/../Shell.efi"
    cp "$from" "$work/fs0/" || exit 1
  done
fi
if [ -f "$dir/$name.mtime" ]; then
  stamp=$(head -n1 "$dir/$name.mtime")
  find "$work/fs0" -exec env TZ=UTC touch -h -d "$stamp" {} + || exit 1
fi
options='-nomap -noversion fs0:\test.nsh'
[ -f "$dir/$name.options" ] && options=$(head -n1 "$dir/$name.options")
host_opts=()
[ -f "$dir/$name.host" ] && read -r -a host_opts < "$dir/$name.host"
input=/dev/null
[ -f "$dir/$name.input" ] && input="$dir/$name.input"
read -r -a shell_opts <<< "$options"
( cd "$work" && "$shell_host" --arch "$arch" --plain --volume fs0 --vars "$work/vars" "${host_opts[@]}" -- "${shell_opts[@]}" ) \
  < "$input" > "$work/out" 2> "$work/err"
status=$?
[ -f "$dir/$name.sed" ] && sed -E -i -f "$dir/$name.sed" "$work/out"
[ -f "$dir/$name.$arch.sed" ] && sed -E -i -f "$dir/$name.$arch.sed" "$work/out"
if [ -n "$save" ]; then
  cp "$work/out" "$work/err" "$save/" && echo "$status" > "$save/status" || exit 1
fi
want_status=0
[ -f "$dir/$name.status" ] && want_status=$(head -n1 "$dir/$name.status")
ok=1
if ! diff -u "$dir/$name.expected" "$work/out" > "$work/diff"; then
  echo "e2e $name ($arch): output differs (expected vs actual):"; cat "$work/diff"; ok=0
fi
if [ -f "$dir/$name.vars.expected" ] && ! diff -u "$dir/$name.vars.expected" "$work/vars" > "$work/diff"; then
  echo "e2e $name ($arch): variables differ (expected vs actual):"; cat "$work/diff"; ok=0
fi
if [ "$status" != "$want_status" ]; then
  echo "e2e $name ($arch): exit status $status, expected $want_status"; ok=0
fi
if [ $ok = 0 ]; then
  echo "--- stderr:"; cat "$work/err"; exit 1
fi
echo "e2e $name ($arch): ok"
