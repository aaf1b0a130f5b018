# Keys typed at the prompt: the nested shell reads the console with its own line editor.
