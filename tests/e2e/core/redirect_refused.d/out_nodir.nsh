echo x > keep.txt 2> nodir\e.txt
echo not reached
