echo -off
dmem
echo %lasterror%
