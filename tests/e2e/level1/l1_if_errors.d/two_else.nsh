@echo -off
if a eq b then
else
  echo first else
else
  echo not reached
endif
