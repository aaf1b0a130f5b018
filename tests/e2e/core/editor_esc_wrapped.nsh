# An interactive session: the keys are in editor_esc_wrapped.d/keys.txt.
