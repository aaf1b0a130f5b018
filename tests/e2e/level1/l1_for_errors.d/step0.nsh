@echo -off
for %a run (1 5 0)
  echo not reached %a
endfor
