@echo -off
echo in sub
exit /b 5
echo not reached in sub
