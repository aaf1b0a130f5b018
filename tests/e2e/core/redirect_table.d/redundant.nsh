@echo -off
echo a > o1.txt > o2.txt
