echo -off
# No IP service binding: nothing can be sent, and nothing is printed.
ping 10.0.0.2
echo %Lasterror%
ping -_ip6 fe80::2
echo %Lasterror%
exit
