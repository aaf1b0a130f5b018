# An interactive session: the keys are in edit_save_keys.d/keys.txt.
