echo -off
memmap
memmap -sfo
echo %lasterror%
