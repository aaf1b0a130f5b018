@echo -off
fs0:
# bcfg leaves Lasterror as the command before it set it.
type missing.txt
echo %Lasterror%
bcfg
bcfg boot
bcfg disk dump
bcfg boot frob
bcfg boot rm 0 -v
bcfg boot dump -v extra
bcfg boot -x dump
bcfg boot rm zz
bcfg boot add 0 a.txt
bcfg boot add zz a.txt "x"
bcfg boot add 0 missing.efi "x"
bcfg boot add 0 *.txt "x"
bcfg boot addh 0 0 "x"
bcfg boot addh 0 FFF "x"
bcfg boot addh 0 zz "x"
bcfg boot addh 0 1 "x"
bcfg driver addh 0 9 "x"
bcfg boot mv 0
bcfg -opt
bcfg -opt data
bcfg boot -opt data
bcfg boot dump
echo %Lasterror%
exit
