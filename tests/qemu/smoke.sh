#!/usr/bin/env bash
# smoke.sh ARCH [--screen] [EXPECTED_LINE | -e REGEX | -v REGEX | -f FILE]...
#
# Boots the current Shell.efi (tools/run-qemu: U-Boot's UEFI under QEMU) on a small
# folder and checks the plain serial output for the expected lines: each must appear
# as a whole line (surrounding blanks ignored), in the given order. "-e REGEX" expects
# a line that the extended regular expression matches as a whole (bash =~, anchored
# at both ends, against the line without its surrounding blanks). With -f, the
# expected lines are read from FILE (one a line, blank lines skipped; a line that
# begins with "-e " holds a regex, one that begins with "-v " a regex no line may match).
# "-v REGEX": no line of the output after U-Boot's "Booting" line may match it (anchored
# alike). The items may be mixed. With --screen they are matched against the rows of the
# final screen a VT100 terminal shows for the raw output (screen.py) instead of the plain
# stream, so that a wrong cursor position shows. With no expected line,
# it checks that U-Boot started the image and the run ended by itself.
#
# Exit status: 0 pass, 1 fail, 77 QEMU or its firmware is not installed (a skip).
# Environment: SMOKE_FOLDER (default tests/qemu/files), SMOKE_SECONDS (default 60),
# SMOKE_BOOT_SECONDS (default 15: a boot that has not started the image by then is
# stopped and tried once more), SMOKE_SHOW=1 (print the output on a pass too),
# SMOKE_TIMES=FILE (lines "PATH YYYY-MM-DD HH:MM": the folder is copied and each PATH in
# it gets that modification time, since git keeps none); SMOKE_SIZES=FILE (lines
# "PATH BYTES": the folder is copied and PATH is made that many zero bytes long, so that
# a large file need not be kept in git);
# SHELL_EFI, RUN_QEMU_INPUT and the other run-qemu settings pass through.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

usage() {
    echo "usage: smoke.sh ARCH [EXPECTED_LINE | -e REGEX | -v REGEX | -f FILE]...   (ARCH: x64 or ia32)" >&2
    exit 1
}

(($# >= 1)) || usage
arch=$1
shift
# Each expected item is "=TEXT" (a literal line) or "~REGEX"; each forbidden one a regex.
expected=()
forbidden=()
read_file() {
    [[ -f $1 ]] || { echo "smoke: no expectation file $1" >&2; exit 1; }
    local line
    while IFS= read -r line || [[ -n $line ]]; do
        line=${line%$'\r'}
        if [[ $line == "-e "* ]]; then
            expected+=("~${line#-e }")
        elif [[ $line == "-v "* ]]; then
            forbidden+=("${line#-v }")
        elif [[ ! $line =~ ^[[:space:]]*$ ]]; then
            expected+=("=$line")
        fi
    done <"$1"
}
screen=0
while (($#)); do
    case $1 in
        --screen) screen=1; shift ;;
        -f) (($# >= 2)) || usage; read_file "$2"; shift 2 ;;
        -e) (($# >= 2)) || usage; expected+=("~$2"); shift 2 ;;
        -v) (($# >= 2)) || usage; forbidden+=("$2"); shift 2 ;;
        *) expected+=("=$1"); shift ;;
    esac
done

folder=${SMOKE_FOLDER:-$here/files}
seconds=${SMOKE_SECONDS:-60}
out=$(mktemp "${TMPDIR:-/tmp}/smoke.XXXXXX")
raw=$out.raw
copy=
trap 'rm -f "$out" "$raw"; [[ -z $copy ]] || rm -rf "$copy"' EXIT

if [[ -n ${SMOKE_TIMES-}${SMOKE_SIZES-} ]]; then
    copy=$(mktemp -d "${TMPDIR:-/tmp}/smoke-folder.XXXXXX")
    cp -R "$folder/." "$copy/"
    folder=$copy
fi
if [[ -n ${SMOKE_SIZES-} ]]; then
    [[ -f $SMOKE_SIZES ]] || { echo "smoke: no sizes file $SMOKE_SIZES" >&2; exit 1; }
    while read -r path bytes; do
        [[ -n $path ]] || continue
        truncate -s "$bytes" "$copy/$path" || exit 1
    done <"$SMOKE_SIZES"
fi
if [[ -n ${SMOKE_TIMES-} ]]; then
    [[ -f $SMOKE_TIMES ]] || { echo "smoke: no times file $SMOKE_TIMES" >&2; exit 1; }
    while read -r path when; do
        [[ -n $path ]] || continue
        touch -d "$when" "$copy/$path" || exit 1
    done <"$SMOKE_TIMES"
fi

# One boot. U-Boot now and then hangs in its own start-up under load, before it
# starts the image (normally after ~2.5 s): such a boot is stopped after
# SMOKE_BOOT_SECONDS with status 125, so that it can be tried again.
boot() {
    local pid tenths=0
    RUN_QEMU_LOG=$raw "$repo/tools/run-qemu" --strip "$arch" "$folder" "$seconds" >"$out" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if grep -q '^Booting /' "$out"; then
            wait "$pid"
            return
        fi
        if ((tenths++ >= boot_seconds * 10)); then
            kill -TERM "$pid" 2>/dev/null
            wait "$pid"
            return 125
        fi
        sleep 0.1
    done
    wait "$pid"
}

boot_seconds=${SMOKE_BOOT_SECONDS:-15}
boot
rc=$?
if ((rc == 125)) || { ((rc == 3)) && ! grep -q '^Booting /' "$out"; }; then
    # Only a hang or a reset before the image started is retried: what the shell
    # does is never.
    echo "smoke: U-Boot did not start the image ($arch, status $rc); booting again"
    boot
    rc=$?
fi
# U-Boot reads an escape sequence (Home: ESC [ H) as a lone ESC when its bytes
# reach the guest late, which a heavily loaded host makes happen now and then:
# the line editor then gets ESC and "[H" instead of the key typed, and its
# "'[...' is not recognized" shows the keys were not what the case typed. Such
# a run says nothing about the shell; it is tried once more.
if ((rc == 0)) && grep -q "^'\[[^']*' is not recognized" "$out"; then
    echo "smoke: U-Boot split an escape sequence ($arch); typing the keys again"
    boot
    rc=$?
fi
case $rc in
    0) ;;
    2) echo "smoke: SKIP ($arch): QEMU or U-Boot is not installed (see the message above)"; exit 77 ;;
    124) echo "smoke: FAIL ($arch): no end marker within ${seconds}s" ;;
    125) echo "smoke: FAIL ($arch): U-Boot did not start the image within ${boot_seconds}s, twice" ;;
    3) echo "smoke: FAIL ($arch): the machine reset or crashed" ;;
    4) echo "smoke: FAIL ($arch): U-Boot could not load the image" ;;
    *) echo "smoke: FAIL ($arch): run-qemu failed with status $rc"; exit 1 ;;
esac

trim() {
    local s=$1
    s=${s#"${s%%[![:space:]]*}"}
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}

show_output() {
    echo "---- serial output ($arch) ----"
    cat "$out"
    echo "---- end ----"
}

if ! grep -q '^Booting /' "$out"; then
    echo "smoke: FAIL ($arch): U-Boot did not start the image"
    show_output
    exit 1
fi

# Match the expected lines in order against the output after U-Boot's "Booting" line,
# or against the final screen.
if ((screen)); then
    mapfile -t lines < <(python3 "$here/screen.py" "$raw")
    show_output() {
        echo "---- final screen ($arch) ----"
        printf '%s\n' "${lines[@]}"
        echo "---- end ----"
    }
else
    mapfile -t lines < <(sed -n '/^Booting \//,$p' "$out" | tail -n +2)
fi
i=0
for item in "${expected[@]}"; do
    kind=${item:0:1} want=${item:1}
    [[ $kind == = ]] && want=$(trim "$want")
    found=0
    while ((i < ${#lines[@]})); do
        got=$(trim "${lines[i]}")
        ((i++))
        if [[ $kind == = && $got == "$want" ]] || [[ $kind == "~" && $got =~ ^($want)$ ]]; then
            found=1
            break
        fi
    done
    if ((!found)); then
        if [[ $kind == = ]]; then
            echo "smoke: FAIL ($arch): expected line not found (in order): \"$want\""
        else
            echo "smoke: FAIL ($arch): no line matches (in order) the regex: $want"
        fi
        show_output
        exit 1
    fi
done

for rx in ${forbidden[@]+"${forbidden[@]}"}; do
    for line in "${lines[@]}"; do
        got=$(trim "$line")
        if [[ $got =~ ^($rx)$ ]]; then
            echo "smoke: FAIL ($arch): a line matches the forbidden regex $rx: \"$got\""
            show_output
            exit 1
        fi
    done
done

((rc == 0)) || { show_output; exit 1; }
[[ ${SMOKE_SHOW-} == 1 ]] && show_output
echo "smoke: PASS ($arch): ${#expected[@]} expected line(s) found"
exit 0
