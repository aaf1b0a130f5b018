@echo -off
for %a run (1 5 2 )
  echo not reached %a
endfor
