# The shell starts with its banner; no script runs.
