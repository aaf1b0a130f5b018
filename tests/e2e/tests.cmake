# End-to-end cases: each NAME.nsh with its NAME.expected runs the real image on shell-host.
file(GLOB E2E_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.nsh)
foreach(script ${E2E_CASES})
  get_filename_component(case ${script} NAME_WE)
  add_test(NAME e2e.${case}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/e2e/run-case.sh $<TARGET_FILE:shell-host> ${CMAKE_SOURCE_DIR}/tests/e2e ${case})
  set_tests_properties(e2e.${case} PROPERTIES TIMEOUT 60)
endforeach()
