# mm on a machine without PCI: every space but memory needs a root bridge.
mm 0 -io -n
echo %lasterror%
mm 0 -mmio -n
mm 0 -pci -n
mm 0 -pcie 1
mm 1000 -n
