@echo -off
fs0:
echo hidden > NUL
echo hidden >> NUL
echo one >v capture
echo %capture%
type NULs.txt
if exist fs0:\nul then
  echo nul exists before
endif
echo lower > nul
if exist fs0:\nul then
  echo nul is a file
endif
echo done
