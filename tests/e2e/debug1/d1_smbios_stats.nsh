echo -off
smbiosview -s
echo %lasterror%
