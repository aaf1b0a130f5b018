echo -off
# The default machine's functions, then the argument checks.
pci
echo status %lasterror%
pci 0
echo status %lasterror%
pci 0 0 0 0
echo status %lasterror%
pci 0 32
echo status %lasterror%
pci 0 20 8
echo status %lasterror%
pci 100 0
echo status %lasterror%
pci 0 3 -s
echo status %lasterror%
pci -x
echo status %lasterror%
pci 0 3 -s 1
echo status %lasterror%
pci 0 1f 2
echo status %lasterror%
