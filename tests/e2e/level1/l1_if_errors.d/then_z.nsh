@echo -off
if x eq y then z
echo not reached
endif
