@echo -off
if x
endif
