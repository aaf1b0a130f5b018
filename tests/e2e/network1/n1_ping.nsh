echo -off
# The default machine's peers: four requests, one a second, each answered
# after 1 ms; the statistics count them.
ping -n 4 10.0.0.2
echo %Lasterror%
# IPv6, link-local and global, with a larger message (the peers check the
# ICMPv6 checksum, as a real host does, and answer only a valid one).
ping -_ip6 -n 2 -l 64 fe80::2
echo %Lasterror%
ping -_ip6 -_s 2001:db8::1 -n 1 2001:db8::2
echo %Lasterror%
# From a chosen source address.
ping -_s 10.0.0.1 -n 1 10.0.0.2
# Nobody at this address: every request times out five seconds after it went.
ping -n 2 10.0.0.9
echo %Lasterror%
exit
