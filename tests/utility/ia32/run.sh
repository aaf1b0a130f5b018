#!/bin/sh
# Builds the formatter as a 32-bit freestanding Linux program (no C library)
# and runs the shared cases, at -O0 and at the image's -Os.
# Usage: run.sh <source root> <output dir>. Exit 77 (skip) without a toolchain.
src=$1
out=$2
cxx=${CXX32:-clang++}
mkdir -p "$out" || exit 1
flags="--target=i686-linux-gnu -std=c++20 -ffreestanding -nostdlib -static -fuse-ld=lld -fno-exceptions -fno-rtti
  -fno-stack-protector -mgeneral-regs-only -Wall -Wextra -Wno-unused-parameter -Werror -I$src"

rt=$($cxx --target=i686-linux-gnu --rtlib=compiler-rt -print-libgcc-file-name 2>/dev/null)
printf 'extern "C" void _start() { for (;;) {} }\n' >"$out/probe.cpp"
if [ ! -f "$rt" ] || ! $cxx $flags "$out/probe.cpp" -o "$out/probe" 2>/dev/null; then
  echo "no i686 freestanding toolchain: skipped"
  exit 77
fi

for opt in -O0 -Os; do
  $cxx $flags $opt "$src/tests/utility/ia32/format_check.cpp" "$src/utility/print.cpp" "$src/utility/memory.cpp" \
    "$src/utility/math.cpp" "$src/utility/string.cpp" "$src/utility/runtime/compiler_support.cpp" "$rt" \
    -o "$out/format_check$opt" || exit 1
  echo "format_check $opt:"
  "$out/format_check$opt" || exit 1
done
