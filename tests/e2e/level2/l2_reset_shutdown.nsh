@echo -off
# reset -s says why, then shuts down.
reset -s lowbattery
echo not reached
