# sermode over the host machine (no serial port yet): argument checks first.
sermode
echo %lasterror%
sermode 1 2
sermode 1 9600 n 8 1 x
sermode zz
sermode 5 9600 x 8 1
sermode 5 9600 nn 8 1
sermode 5 9600 n 4 1
sermode 5 9600 n 8 3
sermode 5 9600 n 8 1
echo %lasterror%
