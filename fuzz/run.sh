#!/usr/bin/env bash
# fuzz/run.sh [OPTION]... [TARGET]...
# Builds the libFuzzer targets (clang++, AddressSanitizer, UBSan) into
# build/fuzz and runs each TARGET (default: all of fuzz/targets/*.cpp) over its
# seed corpus fuzz/corpus/TARGET/ for a bounded time. Every seed, regression
# cases included, is run first; new inputs go to a scratch folder (or, with
# --keep, to build/fuzz/corpus/TARGET/), so the tree's corpus is never touched.
#
#   --time SECONDS   fuzzing time per target (default: the CI run's share,
#                    60 for script, whose inputs each boot a whole shell, 20 for the others)
#   --jobs N         targets run side by side (default: all at once)
#   --keep           keep the inputs found in build/fuzz/corpus/TARGET/ (reused
#                    by the next --keep run; a long run is e.g. --time 3600 --keep)
#   --build-only     configure and build, run nothing
#   --no-build       run what is built
# A failing input is written to build/fuzz/artifacts/TARGET/ and the script
# exits non-zero; reproduce it with build/fuzz/fuzz_TARGET FILE (set
# SHELL_FUZZ_SHOW=1 to see the console of the shell targets).
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$repo/build/fuzz
seconds="" jobs=0 keep=0 build_step=1 run_step=1
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --time) seconds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --keep) keep=1 ;;
    --build-only) run_step=0 ;;
    --no-build) build_step=0 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$repo"/fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

if [ $build_step = 1 ]; then
  cxx=$(command -v clang++ || true)
  if [ -z "$cxx" ]; then echo "run.sh: clang++ is needed (and libclang-rt-14-dev for libFuzzer)" >&2; exit 2; fi
  if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$repo/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug >/dev/null || exit 1
  fi
  cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
fi
[ $run_step = 1 ] || exit 0

scratch=$(mktemp -d "${TMPDIR:-/tmp}/shell-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_one() {
  local name=$1 binary=$build/fuzz_$1 seeds=$repo/fuzz/corpus/$1
  local found=$scratch/$name
  [ $keep = 1 ] && found=$build/corpus/$name
  mkdir -p "$found" "$build/artifacts/$name"
  [ -d "$seeds" ] || mkdir -p "$seeds"
  if [ ! -x "$binary" ]; then echo "fuzz $name: no binary $binary" > "$scratch/$name.log"; return 1; fi
  local dict=() extra=() time=${seconds:-20}
  case $name in
    command_line) dict=(-dict="$repo/fuzz/dict/shell.dict") ;;
    # Each input boots a whole shell: a larger share of the time, and no
    # entropic scheduling, whose per-input feature bookkeeping costs as much
    # as a run over the image's many counters.
    script) dict=(-dict="$repo/fuzz/dict/shell.dict"); extra=(-entropic=0); time=${seconds:-60} ;;
    help) dict=(-dict="$repo/fuzz/dict/man.dict") ;;
  esac
  "$binary" -seed="${FUZZ_SEED:-1}" -max_total_time="$time" "${extra[@]}" -timeout=20 -rss_limit_mb=4096 -max_len=8192 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$build/artifacts/$name/" "$found" "$seeds" >"$scratch/$name.log" 2>&1 &
  local pid=$!
  wait $pid
  local status=$?
  # The targets' volume folders are named after their process.
  rm -rf "/dev/shm/shell-fuzz-$pid" "${TMPDIR:-/tmp}/shell-fuzz-$pid"
  return $status
}

failed=0
pids=() names=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!) names+=("$name")
  if [ "$jobs" -gt 0 ] && [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}"; s=$?; n=${names[0]}
    pids=("${pids[@]:1}") names=("${names[@]:1}")
    if [ $s != 0 ]; then failed=1; echo "fuzz $n: FAILED"; tail -60 "$scratch/$n.log"; else
      echo "fuzz $n: ok ($(grep -o 'Done [0-9]* runs' "$scratch/$n.log"))"; fi
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}"; s=$?; n=${names[$i]}
  if [ $s != 0 ]; then failed=1; echo "fuzz $n: FAILED"; tail -60 "$scratch/$n.log"; else
    echo "fuzz $n: ok ($(grep -o 'Done [0-9]* runs' "$scratch/$n.log"))"; fi
done
exit $failed
