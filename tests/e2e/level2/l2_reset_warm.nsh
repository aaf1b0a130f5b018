@echo -off
# reset -w is a warm reset.
reset -w
