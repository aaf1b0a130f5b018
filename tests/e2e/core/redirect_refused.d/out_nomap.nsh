echo x 2> keep.txt > zz:\o.txt
echo not reached
