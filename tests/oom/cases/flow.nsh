@echo -off
set -v n 1
:top
if %n% == 2 then
  goto done
endif
for %i in a b
  echo %i %n%
endfor
set -v n 2
goto top
:done
fs0:\small.nsh arg
