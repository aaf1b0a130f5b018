@echo -off
# A bar inside a variable's value never starts a second command.
fs0:
set v "q|echo injected"
echo %v%
shell_app.efi argv %v%
