# ESC waiting on the input skips the start-up script.
