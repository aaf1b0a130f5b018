echo -off
# -i measures each BAR with decoding off for that moment alone and puts back
# every register it wrote; it never writes past the header's BAR registers.
pci 0 3 -i
pci 0 1c -i
echo Writes:
type fs0:\pci.log
echo After:
pci 0 3
pci 0 1c
