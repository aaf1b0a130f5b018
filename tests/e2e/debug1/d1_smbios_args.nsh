echo -off
smbiosview -t
echo %lasterror%
smbiosview -h
echo %lasterror%
smbiosview -t 1 -a
echo %lasterror%
smbiosview -s -a
echo %lasterror%
smbiosview one
echo %lasterror%
smbiosview -z
echo %lasterror%
