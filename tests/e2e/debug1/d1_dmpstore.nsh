# dmpstore: selection by name and GUID, attribute texts, deletes, save and load.
fs0:
dmpstore NvBoot
dmpstore boot*
dmpstore -guid 12345678-1234-1234-1234-123456789abc
dmpstore -all boot*
setvar Fresh 0A
dmpstore fresh
dmpstore nothing
echo %lasterror%
dmpstore -guid 12345678-1234-1234-1234-123456789abc nothing
dmpstore -guid 12345678-1234-1234-1234-123456789abc -d nothing
echo %lasterror%
dmpstore -guid 1234
dmpstore -all -guid 12345678-1234-1234-1234-123456789abc
dmpstore -d -s x.bin
dmpstore -s a.bin -l b.bin
dmpstore -l
dmpstore a b
dmpstore -x
# -all -d with a name deletes only what the name matches, of every vendor.
dmpstore -all -d boot*
echo %lasterror%
dmpstore -all boot*
dmpstore -guid a1b2c3d4-0000-1111-2222-333344445555
# Damaged files set nothing and name the bad record.
dmpstore -all -l badcrc.bin
echo %lasterror%
dmpstore -all -l cut.bin
dmpstore -all -l noattr.bin
dmpstore -all -l huge.bin
dmpstore -all loaded*
dmpstore -all -l empty.bin
echo %lasterror%
dmpstore -all -l missing.bin
echo %lasterror%
dmpstore -all -l good.bin
echo %lasterror%
dmpstore -all loaded*
# -s then -l of one vendor's variables.
dmpstore -guid 12345678-1234-1234-1234-123456789abc -s saved.bin
echo %lasterror%
dmpstore -guid 12345678-1234-1234-1234-123456789abc -d
dmpstore -guid 12345678-1234-1234-1234-123456789abc
dmpstore -guid 12345678-1234-1234-1234-123456789abc -l saved.bin
dmpstore -guid 12345678-1234-1234-1234-123456789abc
dmpstore -guid a1b2c3d4-0000-1111-2222-333344445555 -l saved.bin
echo %lasterror%
