# shell-host on a real terminal: a tmux session shows the output, takes typed
# keys, and gets its terminal back in order after the run.
if(TARGET shell-host)
  add_test(NAME host.console.tmux
    COMMAND ${CMAKE_SOURCE_DIR}/tests/host/console/tmux_session.sh
            $<TARGET_FILE:shell-host> ${SHELL_EFI_APPS_DIR}/key_echo.efi ${SHELL_EFI_X64})
  set_tests_properties(host.console.tmux PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
endif()
