@echo -off
# A refused redirection changes nothing: every input opens and every target is
# checked before an output is deleted or cut. Each refusal ends its own script.
fs0:
mkdir emptydir
set kept old
for %s in in_file in_ascii in_var out_nodir err_nodir out_nomap var_then_in new_then_in dir_empty dir_full dir_append dir_err dir_root
  echo %s:
  fs0:\%s.nsh
endfor
shell_app.efi bytes keep.txt 8
shell_app.efi bytes full\inside.txt 8
shell_app.efi bytes new.txt 8
shell_app.efi bytes nodir 8
shell_app.efi getenv kept
if exist emptydir\. then
  echo emptydir is still a folder
endif
