@echo -off
# An image's status is kept in Lasterror, as a command's is, inside scripts
# too; a line too long to run ends its script with an error there.
fs0:
shell_app.efi error 5
echo error 5: %Lasterror%
if not %Lasterror% == 0 then
  echo abandon
endif
shell_app.efi return 0
echo return 0: %Lasterror%
if %Lasterror% == 0 then
  echo flash
endif
shell_app.efi return 3
echo return 3: %Lasterror%
fs0:\inner.nsh
echo after inner: %Lasterror%
shell_app.efi error 2 | shell_app.efi return 0
echo pipe: %Lasterror%
shell_app.efi error 9 > out.txt
echo redirected: %Lasterror%
echo x > nul
echo after echo: %Lasterror%
fs0:\long.nsh
echo too long: %Lasterror%
