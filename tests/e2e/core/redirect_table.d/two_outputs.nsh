@echo -off
echo a > o1.txt 1> o2.txt
