@echo -off
# cp inside a script never asks; the checks refuse before anything is copied.
fs0:
cp a.txt
cp a.txt b.txt
type b.txt
cp a.txt c.dat out
cp *.txt c.dat
cp dir out
cp -r dir out
type out\dir\sub\two.txt
cp -r fs0:\dir fs0:\dir\sub
cp k1000.txt out
cp k2500.txt out
type out\k1000.txt
type out\k2500.txt
cp short.txt long.txt
type long.txt
cd dir
cp one.txt \out
type \out\one.txt
cp nosuch.txt \out
