# The allocation-failure sweep: each tests/oom/cases/NAME.nsh runs on the real
# Shell.efi once per allocation of its clean run, that allocation failing.
# oom.NAME: no run may crash, hang, hit a platform fault or leak.
# oom.NAME.strict: every run must also report an error or match the clean run;
# cases listed in strict-pending.txt are registered but disabled until the
# shell reports every allocation failure.
if(TARGET hostfw)
  add_executable(oom-sweep ${CMAKE_SOURCE_DIR}/tests/oom/sweep.cpp)
  target_link_libraries(oom-sweep PRIVATE hostfw)
  add_dependencies(oom-sweep efi_x64)

  set(OOM_STRICT_PENDING "")
  if(EXISTS ${CMAKE_SOURCE_DIR}/tests/oom/strict-pending.txt)
    file(STRINGS ${CMAKE_SOURCE_DIR}/tests/oom/strict-pending.txt OOM_STRICT_PENDING REGEX "^[A-Za-z0-9_]+")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/oom/strict-pending.txt)

  file(GLOB OOM_CASES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/oom/cases/*.nsh)
  foreach(case ${OOM_CASES})
    get_filename_component(name ${case} NAME_WE)
    add_test(NAME oom.${name} COMMAND oom-sweep --jobs 4 ${SHELL_EFI_X64} ${case})
    set_tests_properties(oom.${name} PROPERTIES TIMEOUT 300)
    add_test(NAME oom.${name}.strict COMMAND oom-sweep --jobs 4 --strict ${SHELL_EFI_X64} ${case})
    set_tests_properties(oom.${name}.strict PROPERTIES TIMEOUT 300)
    if(name IN_LIST OOM_STRICT_PENDING)
      set_tests_properties(oom.${name}.strict PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endif()
