# The IA32 system table is smaller: its header size and where the boot and
# runtime service tables follow it.
s/size 00000048 revision/size 00000078 revision/
s/^Runtime Services 000000000FFF0110$/Runtime Services 000000000FFF01F0/
s/^Boot Services    000000000FFF0048$/Boot Services    000000000FFF0078/
