# Every uefi/ header compiled alone for x64 and IA32 (Windows and Linux targets),
# so the layout checks run at both widths.
add_test(NAME uefi.header_targets
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/targets.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/uefi_targets)
set_tests_properties(uefi.header_targets PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
