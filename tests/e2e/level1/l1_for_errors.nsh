@echo -off
# A failing for or endfor ends its own script; the caller goes on.
fs0:\step0.nsh
fs0:\blank_step.nsh
fs0:\seven.nsh
fs0:\no_paren.nsh
fs0:\after.nsh
fs0:\not_number.nsh
fs0:\word.nsh
fs0:\bad_var.nsh
fs0:\no_endfor.nsh
fs0:\stray.nsh
echo caller goes on
