@echo -off
fs0:
type readme.txt ucs.txt
type sub\inner.txt
