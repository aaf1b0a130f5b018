@echo -off
fs0:
mkdir gone
rm -q gone
rm -q readme.txt
if not exist readme.txt then
  echo removed
endif
