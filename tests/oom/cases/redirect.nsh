@echo -off
fs0:
echo first > out.txt
echo second >> out.txt
type out.txt > copy.txt
echo tovar >v captured
echo %captured%
type copy.txt
