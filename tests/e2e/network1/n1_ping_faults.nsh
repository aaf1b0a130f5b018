echo -off
# A fast peer (under a millisecond shows as "<0ms") that drops request 2.
ping -n 3 10.0.0.2
echo %Lasterror%
# Replies from the wrong source, of the wrong length, with a sequence number
# or a time stamp of no request: ignored, so request 2 times out.
ping -n 3 10.0.0.3
ping -n 3 10.0.0.4
ping -n 3 10.0.0.5
ping -n 3 10.0.0.6
# A multicast target is answered from another address.
ping -n 2 224.0.0.9
# IPv6: the hop limit shown is the reply's; a spoilt source is ignored.
ping -_ip6 -n 2 fe80::2
ping -_ip6 -n 1 ff02::9
exit
