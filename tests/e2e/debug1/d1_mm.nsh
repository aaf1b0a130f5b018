# mm over the host machine: argument checks, memory outside the memory map,
# and no PCI root bridge for the other spaces.
mm
mm 1001 -w 2
echo %lasterror%
mm 1000 1FF
mm 1000 -w 3
mm 1000 -w
mm 1000 -mem -io
mm zz
mm 1000 2 3
mm FFFFF000 -n
echo %lasterror%
mm FFFFF000 1
mm 10000 -io
echo %lasterror%
mm 100000000 -pci -n
mm 60000000 -pcie -n
