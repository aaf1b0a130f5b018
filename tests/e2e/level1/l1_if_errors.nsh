@echo -off
# A failing if, else or endif ends its own script; the caller goes on.
fs0:\then_z.nsh
fs0:\no_op.nsh
fs0:\no_then.nsh
fs0:\analyzing.nsh
fs0:\too_few.nsh
fs0:\comparison.nsh
fs0:\no_endif.nsh
fs0:\else_alone.nsh
fs0:\endif_alone.nsh
fs0:\two_else.nsh
echo caller goes on
