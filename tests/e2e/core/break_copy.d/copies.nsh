@echo -off
cp -q big.bin s1.bin
echo after the first copy
cp -q big.bin s2.bin
