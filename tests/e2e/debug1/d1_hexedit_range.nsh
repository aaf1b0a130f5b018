# An interactive session: the keys are in d1_hexedit_range.d/keys.txt.
