# Refused arguments: each message and the status it leaves.
connect 1G
echo %lasterror%
connect FFFF
echo %lasterror%
connect 0A 0B
echo %lasterror%
connect 0A FFFF 
echo %lasterror%
connect 1G 2G
echo %lasterror%
connect 0A 0F 0B
echo %lasterror%
connect -r -c
echo %lasterror%
connect -r 0A
echo %lasterror%
connect -c 0A
echo %lasterror%
connect -x
echo %lasterror%
disconnect
echo %lasterror%
disconnect 0A 0F 13 0B
echo %lasterror%
disconnect -r 0A
echo %lasterror%
disconnect 0F
echo %lasterror%
disconnect 0A 0B
echo %lasterror%
disconnect 1G
echo %lasterror%
disconnect 0A 0F 1G
echo %lasterror%
# Handle numbers are hexadecimal: 10 is the sixteenth handle.
disconnect 10
echo %lasterror%
reconnect
echo %lasterror%
reconnect 0D 10 13
echo %lasterror%
devices 0A
echo %lasterror%
devices -l
echo %lasterror%
devtree 0A 0B
echo %lasterror%
devtree -l
echo %lasterror%
devtree 1G
echo %lasterror%
