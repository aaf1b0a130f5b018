@echo -off
# Blanks between a redirection operator and its target are skipped.
fs0:
echo two >  b.log
echo more >>   b.log
echo ascii >a  a.log
echo y >>a     a.log
echo err 2>  e.log
echo var >v  x
echo var2 >>v   x
shell_app.efi in <   b.log
shell_app.efi in <a  a.log
shell_app.efi in1 <v  x
shell_app.efi bytes e.log 4
shell_app.efi argv 1>  "q  .log"
shell_app.efi in < "q  .log"
echo the script went on
