@echo -off
for %a in x
  :Inside
  echo in loop %a
endfor
goto Inside
echo not reached
