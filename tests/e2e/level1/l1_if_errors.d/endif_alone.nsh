@echo -off
endif
echo not reached
