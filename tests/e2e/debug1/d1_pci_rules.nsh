echo -off
# The listing rules over a small machine, then -i of its corner cases.
pci
echo status %lasterror%
pci 2 0
pci 0 1f -s 1
pci 0 3 -i
pci 0 4 -i
pci 0 5 -i
pci 0 6 -i
pci 0 7 -i
for %a run (0 6)
  pci 1 0 %a -i
endfor
