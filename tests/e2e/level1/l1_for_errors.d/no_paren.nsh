@echo -off
for %a run 1 5
  echo not reached %a
endfor
