echo -off
# Without the CPU architecture protocol ping has no clock to time replies with.
ping 10.0.0.2
echo %Lasterror%
# Without interfaces ifconfig has nothing to work on.
ifconfig -l
echo %Lasterror%
ifconfig -s eth0 dhcp
echo %Lasterror%
exit
