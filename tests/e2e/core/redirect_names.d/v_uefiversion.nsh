echo x 1>v uefiversion
echo not reached
