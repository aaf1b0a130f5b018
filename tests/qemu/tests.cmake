# Boots the image under U-Boot in QEMU, types key files at the prompt and checks what it
# printed (tests/qemu/smoke.sh). Each test is one boot of a few seconds; they run in parallel.
# U-Boot passes its bootargs as the image's load options, so startup.nsh never runs
# there: everything is typed.
set(QEMU_DIR ${CMAKE_SOURCE_DIR}/tests/qemu)
set(QEMU_IMAGE_x64 ${SHELL_EFI_X64})
set(QEMU_IMAGE_ia32 ${CMAKE_SOURCE_DIR}/build/efi-ia32/Shell.efi)

# The host build makes only the x64 image; bring the IA32 one up to date before its boots.
add_test(NAME qemu.build.ia32
  COMMAND sh -c "{ [ -f build/efi-ia32/build.ninja ] || '${CMAKE_COMMAND}' --preset efi-ia32 >/dev/null; } && '${CMAKE_COMMAND}' --build --preset efi-ia32"
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(qemu.build.ia32 PROPERTIES FIXTURES_SETUP qemu_ia32_image TIMEOUT 300)

# qemu_case(NAME FOLDER KEYS [DISABLED] ARGS...): qemu.NAME.x64 and qemu.NAME.ia32 boot on
# FOLDER, type KEYS (Enter as CR) and pass ARGS (expected lines, -e REGEX, -f FILE) to smoke.sh.
function(qemu_case name folder keys)
  set(args ${ARGN})
  set(disabled FALSE)
  if(args AND "${ARGV3}" STREQUAL "DISABLED")
    list(REMOVE_AT args 0)
    set(disabled TRUE)
  endif()
  foreach(arch x64 ia32)
    set(test qemu.${name}.${arch})
    add_test(NAME ${test} COMMAND ${QEMU_DIR}/smoke.sh ${arch} ${args})
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "SHELL_EFI=${QEMU_IMAGE_${arch}};RUN_QEMU_INPUT=${keys};RUN_QEMU_INPUT_LF_AS_CR=1;SMOKE_FOLDER=${folder};SMOKE_SECONDS=40"
      SKIP_RETURN_CODE 77 TIMEOUT 90 DISABLED ${disabled})
    if(arch STREQUAL "ia32")
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED qemu_ia32_image)
    endif()
  endforeach()
endfunction()

# The banner, then a typed echo and exit.
qemu_case(smoke ${QEMU_DIR}/files ${QEMU_DIR}/smoke.keys
  "UEFI Interactive Shell v2.0. UEFI v2.100 (Das U-Boot, 0x20230100). Revision 1.02" "smoke-ok")

# echo, ver and help.
qemu_case(level3 ${QEMU_DIR}/files ${QEMU_DIR}/level3.keys -f ${QEMU_DIR}/level3.expected)

# Read-only files and mappings: map, ls, type, date.
qemu_case(files ${QEMU_DIR}/files ${QEMU_DIR}/files.keys -f ${QEMU_DIR}/files.expected)

# Level-1 script flow: if, for, goto, shift, exit /b, stall, run as a typed script name.
qemu_case(l1_flow ${QEMU_DIR}/l1_flow ${QEMU_DIR}/l1_flow.keys -f ${QEMU_DIR}/l1_flow.expected)

# Standard-format records of map, ls and date, with map -c and -t hd.
qemu_case(l2_sfo ${QEMU_DIR}/files ${QEMU_DIR}/l2_sfo.keys -f ${QEMU_DIR}/l2_sfo.expected)
