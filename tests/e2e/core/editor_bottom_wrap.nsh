# An interactive session: the keys are in editor_bottom_wrap.d/keys.txt.
