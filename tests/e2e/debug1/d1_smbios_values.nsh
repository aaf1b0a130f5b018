echo -off
smbiosview -t 3
smbiosview -t 5
