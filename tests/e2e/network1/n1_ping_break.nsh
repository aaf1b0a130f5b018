# An interactive session: the keys are in n1_ping_break.d/keys.txt. CTRL-C at
# 3.5 s of the machine's clock ends a run of ten requests after four: the
# statistics count what went and came back, and the status is success. CTRL-C
# before any reply came back leaves the no-reply status.
