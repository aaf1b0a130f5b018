echo -off
comp a1 a2
echo %lasterror%
comp b1 b2
comp c1 c2
comp d1 d2
echo %lasterror%
comp e1 e2
echo %lasterror%
comp f1 f2
comp a1 same
echo %lasterror%
comp a1 missing
echo %lasterror%
comp nothere missing
comp a1
echo %lasterror%
comp a1 a2 b1
comp -x a1 a2
echo %lasterror%
