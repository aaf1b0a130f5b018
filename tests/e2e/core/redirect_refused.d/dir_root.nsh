echo x > fs0:\
echo not reached
