@echo -off
# attrib shows and changes attributes; vol shows the volume and its label.
fs0:
cd dir
attrib
attrib +r -r x.txt
attrib +h
attrib +s +h *.efi nosuch
attrib y.efi
attrib +r x.txt
attrib x.txt
attrib -r +a x.txt
attrib x.txt
vol -n ABCDEFGHIJK
vol fs0:\dir -n ABCDEFGHIJKL
vol -n A:B
vol -n "two words"
vol -n
vol -d -n x
vol fs0 -n DATA
vol fs0: -d
vol fs0 fs1
