@echo -off
for %a run (1 1234567)
  echo not reached %a
endfor
