@echo -off
set -v x b
for %i in a %x% c
  if %i == %x% then
    echo match %i
  else
    echo other %i
  endif
endfor
for %j run (1 3)
  echo %j %x%
endfor
if /i %x% == B and exist fs0:\readme.txt then
  echo both
endif
