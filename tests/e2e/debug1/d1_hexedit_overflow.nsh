# An interactive session: the keys are in d1_hexedit_overflow.d/keys.txt.
