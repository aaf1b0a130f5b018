echo -off
smbiosview
echo %lasterror%
smbiosview -s
echo %lasterror%
