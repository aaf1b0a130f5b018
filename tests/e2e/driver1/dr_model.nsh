# The driver model of a small machine: the roles devices shows, the tree of
# a three-level chain, connections and their reports, and what each outcome
# leaves in lasterror.
devices
devices -l fr
devtree
devtree 0B
devtree -d 0B
devtree -l fr 0A
# A driver and an image are no devices; neither is a handle without a path.
devtree 0F
devtree 01
echo The status of each outcome
disconnect 0D 10 13
echo disconnect 0D 10 13: %lasterror%
devtree 0D
connect 0D
echo connect 0D: %lasterror%
devtree 0D
disconnect 0D
echo disconnect 0D: %lasterror%
disconnect 0E
echo disconnect 0E (will not stop): %lasterror%
connect 0C 12
echo connect 0C 12 (already started): %lasterror%
disconnect 0C 12
connect 0C 12
echo connect 0C 12: %lasterror%
connect 12
echo connect 12 (a driver alone): %lasterror%
reconnect 0A
echo reconnect 0A: %lasterror%
reconnect 0E
echo reconnect 0E: %lasterror%
connect
echo connect (nothing left): %lasterror%
disconnect -r
echo disconnect all: %lasterror%
devices
connect -r
echo connect all recursively: %lasterror%
devtree 0A
