# An interactive session: the keys are in editor_history.d/keys.txt.
