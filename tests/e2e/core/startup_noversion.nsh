# -noversion: no banner, straight to the prompt.
