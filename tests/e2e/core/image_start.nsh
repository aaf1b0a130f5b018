@echo -off
# Started images: Argv, load options, redirected and piped streams, Execute.
fs0:
shell_app.efi argv options a "b c" > out.txt
shell_app.efi in < out.txt
shell_app.efi con "to the console" argv > con.txt
shell_app.efi bytes con.txt 2
shell_app.efi in < con.txt
echo through the pipe | shell_app.efi in
shell_app.efi error 5
echo a failing image does not stop the script
shell_app.efi exec "shell_app.efi return 3"
shell_app.efi exec "shell_app.efi error 7"
shell_app.efi exec "echo nested line"
shell_app.efi execenv "only=1" "fs0:\shell_app.efi getenv only getenv path"
shell_app.efi getenv only getenv path
echo back in the caller
