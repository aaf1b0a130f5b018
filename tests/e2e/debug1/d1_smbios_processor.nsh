echo -off
smbiosview -t 4
