@echo -off
# A variable's name in another case expands when no name matches exactly: the
# shell stores Lasterror, scripts spell it lasterror.
ls fs0:\nosuch.txt
echo [%lasterror%] [%LastError%] [%LASTERROR%] [%Lasterror%]
set lasterror 7
echo [%lasterror%]
set Count 3
set count 4
echo [%count%] [%Count%]
echo [^%lasterror%] [%lasterror] [%nosuch%] [%%lasterror%]
# A name in another case never takes the '%' of a for-variable.
for %z in a
  echo [%z%lasterror%] [%lasterror%z] [%Lasterror%z]
endfor
for %l in b
  echo [%lasterror%]
endfor
