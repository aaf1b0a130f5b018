echo x 2> emptydir\
echo not reached
