@echo -off
ping -n 2 10.0.0.2
ping -_ip6 -n 1 fe80::2
ifconfig -l
ifconfig -s eth0 static 10.0.0.1 255.255.255.0 10.0.0.254
ifconfig -l eth0
