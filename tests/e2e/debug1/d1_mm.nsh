# mm over the default machine: argument checks, memory outside the memory map,
# the root bridge's spaces (segment 0 only).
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
echo %lasterror%
mm 0 -pci -w 4 -n
mm 60000000 -pcie -n
mm 80 5A -io
mm 80 -io -n
# Memory the map publishes: a write, items of each width, then the interactive
# loop (answers in d1_mm.input: Enter keeps, AB is written, 0x5 is refused and
# the same address comes again, two blanks and q end); at the last I/O item,
# Enter ends the loop.
mm 1000 1234567890ABCDEF -w 8
mm 1000 -w 8 -n
mm 1000 -w 4 -n
mm 1002 -w 2 -n
mm 1007 -n
mm 1008 -w 8 -n
mm 2000
mm 2001 -n
echo %lasterror%
mm FFFC -io -w 4
echo %lasterror%
