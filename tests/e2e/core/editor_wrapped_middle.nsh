# An interactive session: the keys are in editor_wrapped_middle.d/keys.txt.
