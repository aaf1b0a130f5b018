echo -off
fs0:
type ab0c.bin
type high.bin
type marked.txt
type -u marked.txt
type -u plain16.txt
type -a marked.txt
type long.txt
type long16.txt
type a.txt nofile b.txt
type sub a.txt
type -a -u a.txt
type
exit
