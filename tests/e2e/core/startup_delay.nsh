echo not run
