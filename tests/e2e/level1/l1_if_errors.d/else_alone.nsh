@echo -off
echo before
else
echo not reached
