# CTRL-C during a listing of 200 variables (keys in d1_dmpstore_break.d/keys.txt)
# ends it part-way with SHELL_ABORTED.
