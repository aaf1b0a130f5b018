@echo -off
fs0:
type readme.txt | echo piped
