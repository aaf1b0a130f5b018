echo -off
smbiosview
