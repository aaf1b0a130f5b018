@echo -off
# 300 files in d, for rm to delete.
mkdir d
for %a run (1 300)
  echo %a > d\f%a
endfor
