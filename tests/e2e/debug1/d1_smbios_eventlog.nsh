echo -off
smbiosview -t 15
echo %lasterror%
