@echo -off
shell_app.efi in <v nosuchvar
