# End-to-end cases: each GROUP/NAME.nsh with its NAME.expected runs the real image on
# shell-host. The groups are folders (level1, level2, level3, core); the test is e2e.NAME.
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
  add_test(NAME e2e.${case}
    COMMAND ${E2E_DIR}/run-case.sh $<TARGET_FILE:shell-host> ${group_dir} ${case})
  set_tests_properties(e2e.${case} PROPERTIES TIMEOUT 60 ENVIRONMENT "SHELL_EFI_APPS_DIR=${SHELL_EFI_APPS_DIR}")
  if(case IN_LIST E2E_PENDING)
    set_tests_properties(e2e.${case} PROPERTIES DISABLED TRUE)
  endif()
endforeach()

# The line editor on a real terminal front end, driven through tmux.
add_test(NAME e2e.editor_terminal
  COMMAND ${E2E_DIR}/core/editor_terminal.sh $<TARGET_FILE:shell-host>)
set_tests_properties(e2e.editor_terminal PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
