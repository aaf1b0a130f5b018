@echo -off
if x eq y then z
endif
