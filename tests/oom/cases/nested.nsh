@echo -off
fs0:\exits.nsh one
fs0:\small.nsh two
echo after %lasterror%
