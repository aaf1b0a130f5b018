@echo -off
fs0:
eficompress readme.txt readme.cmp
efidecompress readme.cmp readme.out
type readme.out
