@echo -off
echo 0=%0 1=%1 2=%2 3=%3 4=%4 9=%9
echo 10%1 %10
