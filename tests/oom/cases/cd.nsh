@echo -off
fs0:
cd sub
cd deeper
cd
cd ..\..
cd
