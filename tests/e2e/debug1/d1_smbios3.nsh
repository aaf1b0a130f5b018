echo -off
smbiosview -s
smbiosview -t 1
echo %lasterror%
