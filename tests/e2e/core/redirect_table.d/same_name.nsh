@echo -off
echo a > o3.txt 2> O3.TXT
