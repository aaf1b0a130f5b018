# Typed at the prompt: the script-only commands refuse, exit ends the shell.
