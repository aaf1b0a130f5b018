@echo -off
for %a run (1z 5)
  echo not reached %a
endfor
