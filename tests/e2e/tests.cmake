# End-to-end cases: each GROUP/NAME.nsh with its NAME.expected runs the real image on
# shell-host. The groups are folders (level1, level2, level3, core); every case runs at
# both widths: e2e.NAME is the x64 image on the 64-bit platform, e2e.NAME.ia32 the IA32
# image on the 32-bit one (host-ia32), with the same expected output. A NAME.widths file
# limits a case to the widths on its first line, and says why.
set(E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
file(GLOB E2E_CASES CONFIGURE_DEPENDS ${E2E_DIR}/*/*.nsh)
# Cases whose commands have not landed yet: listed in pending.txt, registered but disabled.
set(E2E_PENDING "")
if(EXISTS ${E2E_DIR}/pending.txt)
  file(STRINGS ${E2E_DIR}/pending.txt E2E_PENDING REGEX "^[A-Za-z0-9_]+")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${E2E_DIR}/pending.txt)
set(E2E_SEEN "")
foreach(script ${E2E_CASES})
  get_filename_component(case ${script} NAME_WE)
  get_filename_component(group_dir ${script} DIRECTORY)
  # Test names carry no group, so a name may be used once across the groups.
  if(case IN_LIST E2E_SEEN)
    message(FATAL_ERROR "e2e case ${case} is in more than one group folder (${script})")
  endif()
  list(APPEND E2E_SEEN ${case})
  set(widths x64 ia32)
  if(EXISTS ${group_dir}/${case}.widths)
    file(STRINGS ${group_dir}/${case}.widths widths LIMIT_COUNT 1)
    separate_arguments(widths)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${group_dir}/${case}.widths)
  endif()
  foreach(arch ${widths})
    if(arch STREQUAL "x64")
      set(test e2e.${case})
    elseif(arch STREQUAL "ia32")
      set(test e2e.${case}.ia32)
    else()
      message(FATAL_ERROR "${case}.widths: unknown width '${arch}' (x64 or ia32)")
    endif()
    add_test(NAME ${test}
      COMMAND ${E2E_DIR}/run-case.sh --arch ${arch} $<TARGET_FILE:shell-host> ${group_dir} ${case})
    # The limit only catches hangs: a loaded machine makes the key sessions slow.
    set_tests_properties(${test} PROPERTIES TIMEOUT 180
      ENVIRONMENT "SHELL_EFI_APPS_DIR=${SHELL_EFI_APPS_DIR_${arch}}")
    if(arch STREQUAL "ia32")
      set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED host_ia32)
    endif()
    if(case IN_LIST E2E_PENDING)
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endforeach()

# The line editor on a real terminal front end, driven through tmux, at both widths.
add_test(NAME e2e.editor_terminal
  COMMAND ${E2E_DIR}/core/editor_terminal.sh $<TARGET_FILE:shell-host>)
set_tests_properties(e2e.editor_terminal PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME e2e.editor_terminal.ia32
  COMMAND ${E2E_DIR}/core/editor_terminal.sh ${CMAKE_SOURCE_DIR}/build/host-ia32/shell-host)
set_tests_properties(e2e.editor_terminal.ia32 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
  FIXTURES_REQUIRED host_ia32)

# The text editor on a real terminal front end, driven through tmux, at both widths.
add_test(NAME e2e.edit_terminal
  COMMAND ${E2E_DIR}/debug1/edit_terminal.sh $<TARGET_FILE:shell-host>)
set_tests_properties(e2e.edit_terminal PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
add_test(NAME e2e.edit_terminal.ia32
  COMMAND ${E2E_DIR}/debug1/edit_terminal.sh ${CMAKE_SOURCE_DIR}/build/host-ia32/shell-host)
set_tests_properties(e2e.edit_terminal.ia32 PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
  FIXTURES_REQUIRED host_ia32)

# dmpstore -s on one machine and -l on a fresh one, at both widths.
add_test(NAME e2e.dmpstore_roundtrip
  COMMAND ${E2E_DIR}/debug1/dmpstore_roundtrip.sh $<TARGET_FILE:shell-host>)
set_tests_properties(e2e.dmpstore_roundtrip PROPERTIES TIMEOUT 120)
add_test(NAME e2e.dmpstore_roundtrip.ia32
  COMMAND ${E2E_DIR}/debug1/dmpstore_roundtrip.sh $<TARGET_FILE:shell-host> --arch ia32)
set_tests_properties(e2e.dmpstore_roundtrip.ia32 PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED host_ia32)

# The hex editor on a --disk image: only the bytes typed change (cmp), at both widths.
add_test(NAME e2e.hexedit_disk
  COMMAND ${E2E_DIR}/debug1/hexedit_disk.sh $<TARGET_FILE:shell-host>)
set_tests_properties(e2e.hexedit_disk PROPERTIES TIMEOUT 120)
add_test(NAME e2e.hexedit_disk.ia32
  COMMAND ${E2E_DIR}/debug1/hexedit_disk.sh ${CMAKE_SOURCE_DIR}/build/host-ia32/shell-host)
set_tests_properties(e2e.hexedit_disk.ia32 PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED host_ia32)
