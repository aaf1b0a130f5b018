@echo -off
# Special names are compared whole and never looked up on a volume (a file
# "nul" is there); read-only variables take no output, neither by redirection
# nor through the protocol. Each refusal ends its own script.
fs0:
echo discard > NUL
echo discard >> NUL
echo discard >a NUL
echo discard 2> NUL
shell_app.efi bytes nul 4
echo x > NULs.txt
echo y >> NULs.txt
shell_app.efi bytes NULs.txt 12
echo z >a NULa.txt
echo w >>a NULa.txt
shell_app.efi bytes NULa.txt 8
shell_app.efi delete NUL create NUL openw NUL
shell_app.efi bytes nul 4
for %s in v_cwd v_support v_lasterror v_append_version v_err_profiles v_uefiversion
  echo %s:
  fs0:\%s.nsh
endfor
echo %cwd%
shell_app.efi getenv uefishellsupport
shell_app.efi getenv uefishellversion
shell_app.efi in1 <v cwd
shell_app.efi delete >vcwd create >vcwd openw >vcwd delete >vuefishellversion create >vprofiles
shell_app.efi getenv cwd
shell_app.efi getenv uefishellversion
set -v temp value
shell_app.efi create >vtemp delete >vtemp getenv temp
