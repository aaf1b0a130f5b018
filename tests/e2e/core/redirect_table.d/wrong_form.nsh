@echo -off
echo x >> a.txt
echo not reached
