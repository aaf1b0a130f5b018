echo -off
dmem 0 10 -MMIO
echo mmio %lasterror%
memmap
memmap -sfo
