echo 9 >>v uefishellversion
echo not reached
