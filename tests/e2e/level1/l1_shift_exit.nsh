@echo -off
# shift, stall and exit /b inside scripts; exit abc ends the shell with 0xABC (188 in its low byte).
fs0:\args.nsh a b
stall 1000
stall x
stall
echo stall errors do not stop the script
fs0:\five.nsh
echo Lasterror %Lasterror%
exit abc
echo not reached
