@echo -off
fs0:
bcfg boot add 0 x.efi "A"
bcfg boot add 1 x.efi "B"
bcfg boot add 9 x.efi "C"
bcfg boot dump
# mv takes the entry out and puts it at the new place.
bcfg boot mv 0 2
bcfg boot dump
bcfg boot mv 2 0
bcfg boot dump
# Places must lie in the list, and differ.
bcfg boot rm 3
bcfg boot mv 0 3
bcfg boot mv 1 1
# Only the low 16 bits of a place count: 10001 is place 1.
bcfg boot rm 10001
bcfg boot dump
bcfg boot rm 1
bcfg boot rm 0
# The last entry gone, so is BootOrder; the options went with their entries.
bcfg boot dump
bcfg boot add 0 x.efi "D"
exit
