@echo -off
# Refused resets do not reset; reset -c ends the run as a cold reset with its data.
reset -w -c
reset -s -c
reset now
reset -x
reset -c lowbattery
echo not reached
