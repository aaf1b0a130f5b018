echo -off
fs0:
setsize 0x1a made
echo %lasterror%
comp made zeros26
setsize 10 long
comp long long10
setsize 1a made
echo %lasterror%
setsize 100
echo %lasterror%
setsize x made
setsize 5 nofs:\a made
echo %lasterror%
setsize 5 long nofs:\a made
echo %lasterror%
comp long long5
comp made zeros26
