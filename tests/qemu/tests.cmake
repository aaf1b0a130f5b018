# Boots the image under U-Boot in QEMU, types a line and exit, and checks what it printed.
set(QEMU_SMOKE_EXPECT "UEFI Interactive Shell v2.0. UEFI v2.100 (Das U-Boot, 0x20230100). Revision 1.02" "smoke-ok")
set(QEMU_SMOKE_ENV RUN_QEMU_INPUT=${CMAKE_SOURCE_DIR}/tests/qemu/smoke.keys RUN_QEMU_INPUT_LF_AS_CR=1)
add_test(NAME qemu.smoke.x64
  COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/smoke.sh x64 ${QEMU_SMOKE_EXPECT})
set_tests_properties(qemu.smoke.x64 PROPERTIES
  ENVIRONMENT "SHELL_EFI=${SHELL_EFI_X64};${QEMU_SMOKE_ENV}" SKIP_RETURN_CODE 77 TIMEOUT 180)
add_test(NAME qemu.smoke.ia32
  COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/smoke.sh ia32 ${QEMU_SMOKE_EXPECT})
set_tests_properties(qemu.smoke.ia32 PROPERTIES
  ENVIRONMENT "SHELL_EFI=${CMAKE_SOURCE_DIR}/build/efi-ia32/Shell.efi;${QEMU_SMOKE_ENV}" SKIP_RETURN_CODE 77 TIMEOUT 180)
