echo -off
# Refused before anything is sent.
ping
echo %Lasterror%
ping 10.0.0.2 10.0.0.3
echo %Lasterror%
ping -n 0 10.0.0.2
ping -n 10001 10.0.0.2
ping -l 15 10.0.0.2
ping -l 32769 10.0.0.2
ping 10.0.0.2 -n
echo %Lasterror%
ping -z 10.0.0.2
echo %Lasterror%
ping 1.2.3.4x
ping 256.1.1.1
ping 1.2.3
ping -_s 1.2.3.4.5 10.0.0.2
ping -_ip6 1::2::3
ping -_ip6 10.0.0.2
echo %Lasterror%
# No interface has the source address.
ping -_s 10.0.0.7 10.0.0.2
echo %Lasterror%
ping -_ip6 -_s fe80::9 fe80::2
echo %Lasterror%
# No route off the subnet without a gateway: the source shown is the one the
# interface would send from.
ping 10.1.0.2
echo %Lasterror%
exit
