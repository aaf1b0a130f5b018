echo -off
mode
mode 80 50
echo %lasterror%
mode
mode 80 25
mode 81 26
echo %lasterror%
mode 80
echo %lasterror%
mode 80 x
mode y x
echo %lasterror%
mode 1 2 3
echo %lasterror%
mode 0x50 0x19
echo %lasterror%
