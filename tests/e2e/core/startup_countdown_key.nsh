# A key waiting on the input ends the countdown at once and is used up by it;
# the start-up script runs and the prompt reads the rest.
