# End-to-end cases: each NAME.nsh with its NAME.expected runs the real image on shell-host.
file(GLOB E2E_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.nsh)
# Cases whose commands have not landed yet: listed in pending.txt, registered but disabled.
set(E2E_PENDING "")
if(EXISTS ${CMAKE_SOURCE_DIR}/tests/e2e/pending.txt)
  file(STRINGS ${CMAKE_SOURCE_DIR}/tests/e2e/pending.txt E2E_PENDING REGEX "^[A-Za-z0-9_]+")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/pending.txt)
foreach(script ${E2E_CASES})
  get_filename_component(case ${script} NAME_WE)
  add_test(NAME e2e.${case}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-case.sh $<TARGET_FILE:shell-host> ${CMAKE_SOURCE_DIR}/tests/e2e ${case})
  set_tests_properties(e2e.${case} PROPERTIES TIMEOUT 60 ENVIRONMENT "SHELL_EFI_APPS_DIR=${SHELL_EFI_APPS_DIR}")
  if(case IN_LIST E2E_PENDING)
    set_tests_properties(e2e.${case} PROPERTIES DISABLED TRUE)
  endif()
endforeach()

# The line editor on a real terminal front end, driven through tmux.
add_test(NAME e2e.editor_terminal
  COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/editor_terminal.sh $<TARGET_FILE:shell-host>)
set_tests_properties(e2e.editor_terminal PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
