@echo -off
if a eq a then
echo not reached
