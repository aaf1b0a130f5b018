# A relative path climbs from the current directory, every ".." of it, under
# cd, ls, cp, mv, rm and mkdir.
fs0:
cd efi\boot
cd ..\..
cd
cd efi\boot\deep
cd ..\..\..\efi\.\boot
cd
cd .\..\..\..\..
cd
cd efi\boot
ls ..\..\*.txt
ls .\..\*.txt
cp b.txt ..\..\copy.txt
type fs0:\copy.txt
mv b.txt ..\..\moved.txt
type fs0:\moved.txt
mkdir ..\..\made
cd ..\..\made
cd
cd ..\efi\boot
rm -q ..\..\*.txt
ls fs0:\*.txt
type fs0:\efi\e.txt
cd ..\..
ls efi\boot\*.txt
type efi\boot\deep\d.txt
