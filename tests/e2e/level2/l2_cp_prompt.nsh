# Typed at the prompt (see l2_cp_prompt.input): the overwrite answers of cp.
