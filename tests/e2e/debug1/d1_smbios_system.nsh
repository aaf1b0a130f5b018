echo -off
smbiosview -t 22
smbiosview -t 23
smbiosview -t 32
smbiosview -t 39
