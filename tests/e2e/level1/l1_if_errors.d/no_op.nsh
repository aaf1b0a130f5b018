@echo -off
if a xx b then
echo not reached
endif
