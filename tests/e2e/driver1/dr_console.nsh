# connect -c connects the device of every instance of each console variable.
devices
connect -c
echo %lasterror%
devices
# Everything is connected now: no variable finds a device to connect.
connect -c
echo %lasterror%
disconnect -r
connect -c
echo %lasterror%
