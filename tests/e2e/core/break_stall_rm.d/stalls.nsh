@echo -off
stall 100000000
echo after the stall
