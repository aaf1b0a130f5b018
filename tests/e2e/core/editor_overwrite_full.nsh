# An interactive session: the keys are in editor_overwrite_full.d/keys.txt.
