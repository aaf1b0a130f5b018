@echo -off
# Nested shells and Execute: the line reaches the nested shell whole, its
# status comes back, and the caller's path and streams stay its own.
fs0:
set -v path fs0:\mytools;fs0:\
echo == Execute runs the line, never the shell's own options
shell_app.efi exec "ls -a d"
shell_app.efi exec "exit 3 -x"
shell_app.efi exec "exit 3"
shell_app.efi exec ""
echo == the status is the line's
shell_app.efi exec "ls fs0:\nosuch"
shell_app.efi exec "type nosuch.txt"
shell_app.efi exec "nosuchcommand"
shell_app.efi exec "echo fine"
echo == path stays as the caller set it
echo %path%
shell_app.efi execenv "path=fs0:\x;fs0:\" "shell_app.efi getenv path"
echo %path%
Shell.efi -nomap -noversion -nostartup exit
echo %path%
echo == a pipe or file as input, in its own form
echo echo through a pipe | Shell.efi -nomap -noversion -nostartup
Shell.efi -nomap -noversion -nostartup <a cmds8.txt
Shell.efi -nomap -noversion -nostartup < cmds16.txt
shell_app.efi exec "Shell.efi -nomap -noversion -nostartup <a cmds8.txt"
echo back in the caller
