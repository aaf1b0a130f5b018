@echo -off
# Arguments, labels, comments, exit /b and what stops a script.
fs0:
fs0:\args.nsh one "two three" "x|echo injected"
args.nsh
fs0:\sub.nsh
echo Lasterror %Lasterror% DebugLasterror %DebugLasterror%
:label
  # an indented comment
echo a ^# b # cut here
echo ^:not a label
nosuchword
shell_app.efi error 5
echo still running
fs0:\flow_fails.nsh
echo the caller goes on
exit /b 2
echo not reached
