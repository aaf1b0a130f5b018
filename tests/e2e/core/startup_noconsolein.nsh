# -noconsolein: the start-up script runs, then the shell ends without a prompt.
