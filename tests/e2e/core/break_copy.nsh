# An interactive session: the keys are in break_copy.d/keys.txt.
