echo -off
echo before
cls 1
echo after
cls 1 2
cls 8
cls 01
cls a
cls -1
exit
