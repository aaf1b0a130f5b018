@echo -off
fs0:
touch readme.txt
touch -r sub
type readme.txt
