@echo -off
# -b pages the output of its own command only: the lines after it are not paged.
fs0:
echo -b one
type -b short.txt
for %i run (1 30)
  echo line %i
endfor
echo -b last
