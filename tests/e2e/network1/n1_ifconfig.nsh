echo -off
ifconfig -l
echo %Lasterror%
# Static settings, read back; the interface name in any case.
ifconfig -s ETH0 static 192.168.0.5 255.255.255.0 192.168.0.1
echo %Lasterror%
ifconfig -l eth0
# Refused settings leave the stored ones as they are.
ifconfig -s eth0 static 192.168.0.5 255.255.255.0 192.168.1.1
ifconfig -s eth0 static 192.168.0.255 255.255.255.0 192.168.0.1
ifconfig -s eth0 static 224.0.0.5 255.255.255.0 224.0.0.1
ifconfig -s eth0 static 192.168.0.5 255.255.255.0 192.168.0.0
ifconfig -s eth0 static 192.168.0.5x 255.255.255.0 192.168.0.1
ifconfig -s eth0 static 192.168.0.5 255.255.255.0 192.168.0.1 forever
echo %Lasterror%
ifconfig -s eth0 static 192.168.0.5 255.255.255.0
ifconfig -s eth0 static 192.168.0.5
ifconfig -s eth0 dhcp permanent now
ifconfig -s eth0
ifconfig -s eth0 sometimes 1
ifconfig -s
echo %Lasterror%
ifconfig -l ETH0
# DHCP: the address comes 1.5 s later; asking for DHCP again is refused
# unless the permanence changes.
ifconfig -s eth0 dhcp
echo %Lasterror%
ifconfig -s eth0 dhcp
echo %Lasterror%
ifconfig -s eth0 dhcp permanent
echo %Lasterror%
ifconfig -l
# Conflicts, nothing to do, names that match nothing.
ifconfig -l -c
ifconfig -s eth0 dhcp -l
echo %Lasterror%
ifconfig
echo %Lasterror%
ifconfig -x
echo %Lasterror%
ifconfig -s eth7 dhcp
echo %Lasterror%
# -l of a name that matches nothing lists nothing.
ifconfig -l eth7
echo %Lasterror%
ifconfig -c eth7
echo %Lasterror%
ifconfig -l "eth0 eth1"
echo %Lasterror%
# Clearing stores zeros: the interface reads back as DHCP without routes.
ifconfig -c Eth0
echo %Lasterror%
ifconfig -l eth0
exit
