# The commands are typed at the prompt (l3_pause_prompt.input).
