# An interactive session: the keys are in edit_errors.d/keys.txt.
