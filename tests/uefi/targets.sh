#!/bin/sh
# Compiles every uefi/ header on its own, for each target the image or its tests
# are built for, so the layout static asserts run at both widths.
# Usage: targets.sh <source root> <scratch dir>. Exit 77 (skip) without clang++.
src=$1
out=$2
cxx=${CXX_CROSS:-clang++}
command -v "$cxx" >/dev/null 2>&1 || { echo "no $cxx: skipped"; exit 77; }
mkdir -p "$out" || exit 1

free="-ffreestanding -nostdinc -fno-exceptions -fno-rtti -fshort-wchar -mgeneral-regs-only"
rc=0
for target in x86_64-unknown-windows i686-unknown-windows i686-linux-gnu x86_64-linux-gnu; do
  for header in "$src"/uefi/*.h; do
    name=$(basename "$header")
    printf '#include "uefi/%s"\n#include "uefi/%s"\n' "$name" "$name" >"$out/one.cpp"
    if ! $cxx --target=$target -std=c++20 $free -Wall -Wextra -Werror -fsyntax-only -I"$src" \
        "$out/one.cpp"; then
      echo "FAILED: $name for $target"
      rc=1
    fi
  done
done
[ $rc -eq 0 ] && echo "all headers compile for every target"
exit $rc
