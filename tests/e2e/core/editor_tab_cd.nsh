# An interactive session: the keys are in editor_tab_cd.d/keys.txt.
