@echo -off
for %a over x
  echo not reached %a
endfor
