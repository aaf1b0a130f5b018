# setvar: show, set in each form, delete; attributes of existing variables kept.
setvar
setvar New
echo %lasterror%
setvar New -bs -rt 0A0B0C
setvar New
setvar New =0A0B0C
setvar New
setvar New 0x414243
setvar New
setvar New =0XfF00
setvar New
setvar New 0A0B0
setvar New 0x
setvar New zz
setvar New "^"^""
echo %lasterror%
setvar New
# No attribute option: an existing variable keeps its own (Kept is NV+BS+RT).
setvar Kept 0x0A0B0C0D
setvar Kept
setvar KeptText -bs -rt "^"abc^""
setvar KeptText
setvar Wide -bs -rt "L^"abc^""
setvar Wide
setvar Short -bs "^"xy"
setvar Short
setvar Path =--PciRoot(0)/Pci(1,0)
setvar Path
setvar Vendor -guid 12345678-1234-1234-1234-123456789abc 0102030405060708090a0b0c0d0e0f1011
setvar Vendor -guid 12345678-1234-1234-1234-123456789ABC
setvar Vendor -guid {12345678-1234-1234-1234-123456789abc} 00
setvar Vendor -guid 1234 00
setvar New =
echo %lasterror%
setvar New
setvar New =
echo %lasterror%
setvar New a b
setvar New -x
