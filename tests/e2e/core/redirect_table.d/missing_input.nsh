@echo -off
shell_app.efi in < nosuch.txt
