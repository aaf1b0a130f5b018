echo x > keep.txt < nosuch.txt
echo not reached
