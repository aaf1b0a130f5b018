@echo -off
fs0:
set -v n 1
:top
if %n% == 3 then
  goto done
endif
if %n% == 1 then
  set -v n 2
else
  set -v n 3
endif
goto top
:done
echo n=%n% args %0 %1 "%2" %3 %4
shift
echo %1
exit /b 5
