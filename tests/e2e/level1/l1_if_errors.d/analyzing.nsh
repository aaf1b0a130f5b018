@echo -off
if x then
endif
