echo x >v kept < nosuch.txt
echo not reached
