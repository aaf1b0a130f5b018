echo x > new.txt < nosuch.txt
echo not reached
