fs0:
attrib +r data\ro.txt
attrib +h data\hid.txt
attrib +s data\sys.txt
attrib +h +r data\hr.txt
attrib +h data\sub\inner
ls data
ls -a data
ls -ar data
ls -arh data
ls -arr data
ls -ah data
ls -ax data
ls data\*.efi
ls -r data
cd data
ls
dir sub
cd ..
ls data\nosuch*
ls data sub
ls -sfo data\sub
ls -sfo -r -a data > out\ls.txt
parse out\ls.txt VolumeInfo 1
parse out\ls.txt FileInfo 2
parse out\ls.txt FileInfo 2 -i 3
parse out\ls.txt FileInfo 3 -i 3
parse out\ls.txt FileInfo 4 -i 3
parse out\ls.txt FileInfo 5 -i 4
parse out\ls.txt FileInfo 6 -i 4
parse out\ls.txt File 1
parse out\ls.txt FileInfo 99
ls -sfo data\readme.txt >> out\ls.txt
parse out\ls.txt FileInfo 2 -s 2
parse out\ls.txt FileInfo 2 -s 3
date -sfo > out\date.txt
parse out\date.txt Date 4
parse out\date.txt Date 4 -s 0
parse out\ls.txt FileInfo
parse out\ls.txt FileInfo 2 3
parse out\nosuch.txt FileInfo 2
parse out\ls.txt FileInfo 2 -x
cd data\sub
cd..
cd
cd\
cd
