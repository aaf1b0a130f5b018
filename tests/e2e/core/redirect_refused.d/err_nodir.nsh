echo x 2> keep.txt > nodir\o.txt
echo not reached
