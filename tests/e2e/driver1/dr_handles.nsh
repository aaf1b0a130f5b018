# dh, drivers and openinfo over a small machine: the handle listing, one
# handle in detail and in its driver-model view, the driver table with its
# marks, standard-format rows read back, and the opens of a handle.
dh
dh -p DevicePath
dh -p devicepath
echo %lasterror%
dh -p DevicePath 0B
dh -p
dh -l
dh 1G
dh FFFF
dh 0B 0C
echo The controller view: managed, parents, children
dh -d 0B
dh -d -l fr 0A
dh -d 13
echo The driver view: a bus driver, a driver that manages nothing
dh -d 0F
dh -d 11
dh -v 0B
dh -v 0E
dh 0B -sfo -d
dh -sfo -p DriverBinding
drivers
drivers -l fr
drivers -sfo
drivers -sfo > fs0:\drivers.txt
parse fs0:\drivers.txt DriversInfo 2 -s 0
parse fs0:\drivers.txt DriversInfo 4 -s 0
parse fs0:\drivers.txt DriversInfo 9 -i 2 -s 0
drivers 1A
echo %lasterror%
echo The opens: by driver, by child, exclusive, and a protocol nobody opened
openinfo 0A
openinfo 0B
openinfo 0D
openinfo 0F
openinfo
openinfo 0A 0B
openinfo FFFF
echo %lasterror%
