echo -off
smbiosview -h 16
echo %lasterror%
smbiosview -h 0x10
smbiosview -h 0x99
echo %lasterror%
smbiosview -t 4
