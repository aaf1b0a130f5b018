@echo -off
fs0:
mv readme.txt moved.txt
mv moved.txt sub
type sub\moved.txt
