echo -off
echo one
pause
echo two
pause -q
pause now
echo three
pause
echo never
