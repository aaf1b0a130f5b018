@echo -off
echo before
pause
echo after
