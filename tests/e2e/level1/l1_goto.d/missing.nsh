@echo -off
echo before

goto Missing
echo not reached
