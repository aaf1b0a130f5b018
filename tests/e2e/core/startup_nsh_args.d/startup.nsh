@echo -off
echo 0=[%0] 1=[%1] 2=[%2]
if %1 == "" then
  echo no arguments
endif
