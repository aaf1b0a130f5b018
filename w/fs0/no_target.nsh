@echo -off
echo a > "" 
