# An interactive session: the keys are in editor_f7.d/keys.txt.
