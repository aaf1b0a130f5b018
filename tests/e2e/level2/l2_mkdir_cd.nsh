@echo -off
# mkdir stops at the first name that exists; cd through every case of its ladder.
fs0:
mkdir a b c
cd a
cd ..
cd c
cd readme.txt
cd fs9:
cd fs0:
cd efi\boot
cd
cd ..
cd
cd \
cd
cd fs0:\efi
cd .
cd
cd \efi\boot\..\..
cd
cd a b
cd -x
mkdir
