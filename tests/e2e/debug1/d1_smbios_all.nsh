echo -off
smbiosview
echo %lasterror%
