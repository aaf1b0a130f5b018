@echo -off
shell_app.efi error 14
echo inner sees %Lasterror%
