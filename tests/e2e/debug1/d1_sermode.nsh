# sermode over the default machine's serial port (handle 13): listing, setting,
# and the checks of the arguments.
sermode
echo %lasterror%
sermode 13
sermode 13 9600 e 7 2
sermode 13
sermode 13 57600 O 5 15
sermode 13
sermode 13 115200 n 8 1
sermode 13
sermode 5
echo %lasterror%
sermode 5 9600 n 8 1
echo %lasterror%
sermode 1 2
sermode 1 9600 n 8 1 x
sermode zz
sermode 13 9600 x 8 1
sermode 13 9600 nn 8 1
sermode 13 9600 n 4 1
sermode 13 9600 n 9 1
sermode 13 9600 n 8 3
echo %lasterror%
sermode 13
