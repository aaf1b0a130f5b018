# One backslash between the parts of the current directory, however the
# argument doubles them.
fs0:
cd efi\\boot
cd
type b.txt
cd \\
cd
cd \\efi\\\\boot\\
cd
cd fs0:\\efi\\
cd
cd ..\\efi\\boot
cd
cd fs0:\\\\efi
cd
