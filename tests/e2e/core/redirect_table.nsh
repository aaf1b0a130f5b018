@echo -off
# Every form of output redirection, and refusals that leave the console as it was.
fs0:
echo hello > u.txt
shell_app.efi bytes u.txt 4
echo ascii >a a.txt
shell_app.efi bytes a.txt 4
echo more >> u.txt
echo y >>a a.txt
shell_app.efi in < u.txt
shell_app.efi in <a a.txt
echo err 2> e.txt
shell_app.efi bytes e.txt 4
echo val >v x
shell_app.efi getenv x
echo more >>v x
shell_app.efi getenv x
shell_app.efi in1 <v x
echo gone > NUL
echo "a > b"
echo a >x
# Each refusal stops its own script; this one goes on.
fs0:\wrong_form.nsh
fs0:\wrong_form_ascii.nsh
fs0:\redundant.nsh
fs0:\two_outputs.nsh
fs0:\same_name.nsh
fs0:\missing_input.nsh
fs0:\empty_variable.nsh
fs0:\no_target.nsh
shell_app.efi bytes a.txt 12
shell_app.efi bytes u.txt 2
echo the console is back
