# Wrong argument counts, an unknown option, a missing input, directories and
# a file that is no compressed image: each message and Lasterror; no output
# file is made before the input is found.
fs0:
eficompress
eficompress text.txt
echo %lasterror%
efidecompress a b c
eficompress -z text.txt out.cmp
eficompress missing.txt out.cmp
echo %lasterror%
efidecompress missing.cmp out.bin
eficompress text.txt fs0:\
eficompress text.txt sub
echo %lasterror%
efidecompress text.txt out.bin
echo %lasterror%
ls
