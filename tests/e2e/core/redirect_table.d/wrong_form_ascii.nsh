@echo -off
echo x >>a u.txt
