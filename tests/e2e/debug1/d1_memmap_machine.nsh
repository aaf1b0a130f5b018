echo -off
memmap
memmap -sfo
memmap extra
echo %lasterror%
memmap -sfo -x
echo %lasterror%
