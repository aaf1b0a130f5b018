@echo -off
for %a in x
  echo no endfor %a
