# Boots the image under U-Boot in QEMU and checks what it printed.
set(QEMU_SMOKE_EXPECT "UEFI Shell placeholder image")
add_test(NAME qemu.smoke.x64
  COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/smoke.sh x64 ${QEMU_SMOKE_EXPECT})
set_tests_properties(qemu.smoke.x64 PROPERTIES
  ENVIRONMENT "SHELL_EFI=${SHELL_EFI_X64}" SKIP_RETURN_CODE 77 TIMEOUT 180 RUN_SERIAL FALSE)
add_test(NAME qemu.smoke.ia32
  COMMAND ${CMAKE_SOURCE_DIR}/tests/qemu/smoke.sh ia32 ${QEMU_SMOKE_EXPECT})
set_tests_properties(qemu.smoke.ia32 PROPERTIES
  ENVIRONMENT "SHELL_EFI=${CMAKE_SOURCE_DIR}/build/efi-ia32/Shell.efi" SKIP_RETURN_CODE 77 TIMEOUT 180)
