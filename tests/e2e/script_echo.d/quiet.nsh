@echo -off
echo quiet
