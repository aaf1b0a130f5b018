// The image's memcpy, memmove, memset and memcmp, built here under other names
// (the host's own are the C library's).
#include "tests/utility/block_cases.h"

#define memcpy RuntimeMemcpy
#define memmove RuntimeMemmove
#define memset RuntimeMemset
#define memcmp RuntimeMemcmp
#include "utility/runtime/compiler_support.cpp"
#undef memcpy
#undef memmove
#undef memset
#undef memcmp

namespace {

TEST(CompilerRuntime, BlockOperationsAtEveryLengthAlignmentAndOverlap) {
  block_cases::CheckCopy(RuntimeMemcpy);
  block_cases::CheckCopy(RuntimeMemmove);
  block_cases::CheckMove(RuntimeMemmove);
  block_cases::CheckFill(RuntimeMemset, {0x00, 0x5C, 0xFF, 0x1A5});  // only the low byte counts
  block_cases::CheckCompare([](const void *a, const void *b, size_t n) { return static_cast<long>(RuntimeMemcmp(a, b, n)); },
                            false);
}

}  // namespace
