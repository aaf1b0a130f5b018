echo x 2>v profiles
echo not reached
