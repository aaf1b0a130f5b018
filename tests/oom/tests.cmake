# The allocation-failure sweep: each tests/oom/cases/NAME.nsh runs on the real
# Shell.efi once per allocation of its clean run, that allocation failing.
# oom.NAME: no run may crash, hang, hit a platform fault or leak.
# oom.NAME.strict: every run must also report an error or match the clean run.
if(TARGET hostfw)
  add_executable(oom-sweep ${CMAKE_SOURCE_DIR}/tests/oom/sweep.cpp)
  target_link_libraries(oom-sweep PRIVATE hostfw)
  add_dependencies(oom-sweep efi_x64)

  # A sweep runs its case once per allocation (cp: about 2,000 runs): room for a loaded machine.
  set(OOM_TIMEOUT 900)
  file(GLOB OOM_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/oom/cases/*.nsh)
  foreach(case ${OOM_CASES})
    get_filename_component(name ${case} NAME_WE)
    add_test(NAME oom.${name} COMMAND oom-sweep --jobs 4 ${SHELL_EFI_X64} ${case})
    set_tests_properties(oom.${name} PROPERTIES TIMEOUT ${OOM_TIMEOUT})
    add_test(NAME oom.${name}.strict COMMAND oom-sweep --jobs 4 --strict ${SHELL_EFI_X64} ${case})
    set_tests_properties(oom.${name}.strict PROPERTIES TIMEOUT ${OOM_TIMEOUT})
  endforeach()
endif()
