@echo -off

if x eq y
echo not reached
endif
