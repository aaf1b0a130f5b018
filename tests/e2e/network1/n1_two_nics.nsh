echo -off
ifconfig -l
# An interface without a config-access handle is written through its own path.
ifconfig -s unk1 static 10.1.0.5 255.255.0.0 10.1.0.1
echo %Lasterror%
ifconfig -l UNK1
# DHCP that never answers: the wait ends after five seconds without an address.
ifconfig -s eth2 dhcp
echo %Lasterror%
ifconfig -l eth2
# A link-local target needs a source when there are several interfaces.
ping -_ip6 fe80::2
echo %Lasterror%
ping -_ip6 -_s fe80::a -n 1 fe80::2
ping 169.254.7.7
echo %Lasterror%
ping -_s 192.168.1.10 -n 1 169.254.7.7
# No cable on unk1.
ping -_s 10.1.0.5 -n 1 10.1.0.9
echo %Lasterror%
# -c without a name clears every interface and names each.
ifconfig -c
echo %Lasterror%
exit
