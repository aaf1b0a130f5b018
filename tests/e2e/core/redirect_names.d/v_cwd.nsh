echo fs1:\evil >v cwd
echo not reached
