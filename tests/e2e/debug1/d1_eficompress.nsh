# A text compressed and expanded again comes back as it was; an empty file
# gives the 16-byte image; an older, longer output file is cut to the image.
fs0:
eficompress text.txt text.cmp
echo %lasterror%
efidecompress text.cmp back.txt
echo %lasterror%
type back.txt
eficompress empty.txt empty.cmp
efidecompress empty.cmp empty.out
echo %lasterror%
eficompress text.txt old.cmp
ls
