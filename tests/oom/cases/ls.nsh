@echo -off
fs0:
ls
ls -r sub
