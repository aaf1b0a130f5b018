echo 1 >v lasterror
echo not reached
