# The formatter built for a 32-bit freestanding process and run on the shared
# cases (argument widths where UINTN is 4 bytes). Skipped without the toolchain.
add_test(NAME utility.format_ia32
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/ia32/run.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/format_ia32)
set_tests_properties(utility.format_ia32 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
