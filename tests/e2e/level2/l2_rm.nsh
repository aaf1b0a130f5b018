@echo -off
# rm refuses mapping roots and the directories holding the current directory;
# a tree on another mapping is deleted on that mapping only.
fs0:
cd work\deep
rm fs0:\work
rm ..
rm fs0:\work\deep
rm fs0:\
rm fs0:
cd \
rm file.txt nosuch.txt
type file.txt
rm -q fs1:\tree
type tree\one.txt
rm -q tree
rm tree
rm empty\.keep
rm empty
rm
