@echo -off
# Variables, escapes, unknown words, mappings and the order names are found in.
echo %path%
echo ^%path%
echo %nosuch%
nosuch:
nosuchword
foo first
fs0:
foo second
shell_app argv
sub
echo a^|b
echo "x | y"
echo piped | shell_app.efi in
echo a^|b |a shell_app.efi in
echo %cwd%
