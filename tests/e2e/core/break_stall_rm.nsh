# An interactive session: the keys are in break_stall_rm.d/keys.txt. CTRL-C ends a
# 100-second stall (typed or in a script, whose next line does not run: the clock
# shows 16 s each) and rm -q of a 300-file tree and of a pattern, each part-way: the
# first file is gone, the last is still there, and the status is SHELL_ABORTED.
