@echo -off
# mv renames and moves within one file system and refuses what would lose data.
fs0:
mv a.txt a2.txt
type a2.txt
mv a2.txt dir
type dir\a2.txt
mv dir\a2.txt \
type a2.txt
mv a2.txt b.txt
mv b.txt fs1:\
mv b.txt \
type b.txt
mv tree tree\sub
cd work
mv fs0:\work fs0:\dir
mv w.txt \dir\w2.txt
type \dir\w2.txt
cd \
mv fs1:\s.txt fs1:\t.txt
type fs1:\t.txt
mv nosuch dir
mv
