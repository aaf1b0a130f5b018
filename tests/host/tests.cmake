# shell-host end to end: the probe test application started through the
# program's command line, checking its exit status and output.
set(SHELL_HOST_EXPECT ${CMAKE_SOURCE_DIR}/tests/host/core/expect_exit.sh)
set(PROBE_EFI ${SHELL_EFI_APPS_DIR}/probe.efi)

# shell_host.NAME runs the x64 platform, shell_host.NAME.ia32 the 32-bit one
# (--arch ia32) with the IA32 build of the application.
function(shell_host_test name status pattern)
  add_test(NAME shell_host.${name}
    COMMAND ${SHELL_HOST_EXPECT} ${status} "${pattern}" $<TARGET_FILE:shell-host> ${ARGN})
  set_tests_properties(shell_host.${name} PROPERTIES TIMEOUT 60)
  set(args "")
  foreach(arg ${ARGN})
    string(REPLACE "${SHELL_EFI_APPS_DIR_x64}/" "${SHELL_EFI_APPS_DIR_ia32}/" arg "${arg}")
    list(APPEND args "${arg}")
  endforeach()
  add_test(NAME shell_host.${name}.ia32
    COMMAND ${SHELL_HOST_EXPECT} ${status} "${pattern}" $<TARGET_FILE:shell-host> --arch ia32 ${args})
  set_tests_properties(shell_host.${name}.ia32 PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED host_ia32)
endfunction()

if(TARGET shell-host)
  shell_host_test(options_and_status 5 "options=probe.efi options print hello return 5 \"two words\"$"
    --plain --image ${PROBE_EFI} -- options print hello return 5 "two words")
  shell_host_test(error_status 14 "" --plain --image ${PROBE_EFI} -- error 14)
  shell_host_test(exit_service 9 "^before$" --plain --image ${PROBE_EFI} -- print before exit 9 print after)
  shell_host_test(nested_fresh_copy 0 "count=1.*" --plain --image ${PROBE_EFI} -- count count nest count exit 4)
  shell_host_test(reset_shutdown 66 "ResetSystem shutdown" --plain --image ${PROBE_EFI} -- reset 2 0)
  shell_host_test(reset_cold 64 "ResetSystem cold" --plain --image ${PROBE_EFI} -- nest reset 0 0)
  shell_host_test(fatal_wait 3 "can never end" --plain --image ${PROBE_EFI} -- wait)
  shell_host_test(leak_check 124 "pool #[0-9]+ LoaderData 16 bytes" --plain --leak-check --image ${PROBE_EFI} -- leak)
  shell_host_test(key_script 0 "key=q" --keys ${CMAKE_SOURCE_DIR}/tests/host/core/one_key.keys --image ${PROBE_EFI} -- key)
  shell_host_test(bad_option 125 "unknown option" --frobnicate)
  shell_host_test(not_an_image 125 "cannot load" --plain --image ${CMAKE_SOURCE_DIR}/tests/host/core/expect_exit.sh)
  shell_host_test(help 0 "--volume DIR" --help)
  shell_host_test(bad_arch 125 "unknown width 'arm'" --arch arm)
  shell_host_test(bad_machine 125 "bad.toml:5: unknown key 'descripton'"
    --plain --machine ${CMAKE_SOURCE_DIR}/tests/host/machine/bad.toml --image ${PROBE_EFI} -- print hello)
  shell_host_test(default_machine 0 "^hello$" --plain --machine ${CMAKE_SOURCE_DIR}/host/machines/default.toml
    --image ${PROBE_EFI} -- print hello)

  # Non-volatile variables kept in the --vars file across two runs.
  set(VARS_FILE ${CMAKE_BINARY_DIR}/shell_host_vars.txt)
  add_test(NAME shell_host.vars_survive
    COMMAND sh -c "rm -f '${VARS_FILE}' && \
      '${SHELL_HOST_EXPECT}' 0 'Color absent' '$<TARGET_FILE:shell-host>' --plain --vars '${VARS_FILE}' --image '${PROBE_EFI}' -- getvar Color setvar Color blue && \
      '${SHELL_HOST_EXPECT}' 0 'Color=blue' '$<TARGET_FILE:shell-host>' --plain --vars '${VARS_FILE}' --image '${PROBE_EFI}' -- getvar Color")
  set_tests_properties(shell_host.vars_survive PROPERTIES TIMEOUT 60)
endif()

# Storage and console options are accepted and wired (the probe just runs).
if(TARGET shell-host)
  set(BLANK_DISK ${CMAKE_BINARY_DIR}/shell_host_blank.img)
  add_test(NAME shell_host.volume_disk_console
    COMMAND sh -c "truncate -s 1M '${BLANK_DISK}' && \
      '${SHELL_HOST_EXPECT}' 0 '^ok$' '$<TARGET_FILE:shell-host>' --plain --volume '${CMAKE_SOURCE_DIR}/tests/host/core' \
        --volume '${CMAKE_SOURCE_DIR}/tests/apps' --disk '${BLANK_DISK}' --console 100x31 --image '${PROBE_EFI}' -- print ok")
  set_tests_properties(shell_host.volume_disk_console PROPERTIES TIMEOUT 60)
  shell_host_test(bad_console_size 125 "bad console size" --console 80by25)
  shell_host_test(missing_volume 125 "is not a folder" --volume /nonexistent/folder)
endif()
