# A directory copied or moved into itself through another name of the volume
# or another spelling is refused before anything is written or deleted.
fs0:
cp -r fs0:\a HD6a65535a1:\a\sub
cp -r -q HD6a65535a1:\a fs0:\a.\sub\.
cp -r -q d d.
cp -r -q d "d \inner"
cp -r -q a fs0:\\a\\sub
mv sub sub.\in.txt
mv sub "sub \x"
mv sub .\sub\..\sub\x
mv sub HD6a65535a1:\sub\x
ls -r
