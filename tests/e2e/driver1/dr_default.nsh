# The default machine: its drivers are in place and bound to what exists.
devices
devtree
connect
echo %lasterror%
