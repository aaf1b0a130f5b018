echo -off
# -i over the default machine: a device with 32-bit and I/O BARs, a PCI
# Express endpoint and extended space; 64-bit BARs on one line each; a root
# port (every register group decoded); an IDE controller's interface name.
pci 0 3 -i
pci 0 2 0 -i
pci 0 1c -i
pci 0 1f 2 -i
