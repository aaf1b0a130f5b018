@echo -off
if a eq b c then
endif
