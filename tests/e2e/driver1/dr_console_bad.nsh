# Damaged or missing console variables fail connect -c without a message;
# a walk that meets a damaged node stops there, and the good variables still
# connect their devices.
connect -c
echo %lasterror%
devices
