@echo -off
echo in five
exit /b 5
echo not reached
