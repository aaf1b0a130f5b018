echo x > emptydir
echo not reached
