# A file copied or moved onto itself under another spelling is refused and
# keeps its bytes: trailing dots and blanks, doubled backslashes, "." and "..",
# another case, another name of the volume.
fs0:
cp a.txt a.txt.
cp a.txt "a.txt "
cp a.txt "a.txt. ."
cp a.txt fs0:\\a.txt
cp a.txt .\A.TXT
cp a.txt HD6a65535a1:\a.txt
cp a.txt sub\..\a.txt..
mv a.txt a.txt.
mv a.txt "fs0:\\a.txt "
cd sub
cp in.txt ..\\sub\\in.txt
cp in.txt ..\sub.\in.txt
cp -q in.txt ..\sub\.
mv in.txt in.txt.
mv in.txt "..\\sub \in.txt"
cd ..
type a.txt
type sub\in.txt
