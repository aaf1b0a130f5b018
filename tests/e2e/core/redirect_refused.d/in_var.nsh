echo x > keep.txt <v nosuch
echo not reached
