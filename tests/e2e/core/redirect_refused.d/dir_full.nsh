echo x >a full
echo not reached
