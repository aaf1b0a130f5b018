# The directory that holds the current one cannot be moved, whatever name of
# its volume the command spells it with.
fs0:
cd d\e
mv HD6a65535a1:\d\e HD6a65535a1:\y
mv HD6a65535a1:\d HD6a65535a1:\y
mv fs0:\d\e fs0:\y
mv ..\..\d fs0:\y
rm -q HD6a65535a1:\d
cd
type f.txt
cd fs0:\d.\e.
cd
mv fs0:\d fs0:\y
mv HD6a65535a1:\d\ HD6a65535a1:\y
cd
type fs0:\d\e\f.txt
