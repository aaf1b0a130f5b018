echo 0 >v uefishellsupport
echo not reached
