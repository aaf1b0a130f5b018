@echo -off
echo foo.nsh ran with %1
