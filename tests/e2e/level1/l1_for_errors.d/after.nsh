@echo -off
for %a run (1 5) x
  echo not reached %a
endfor
