if exist readme.txt then
  echo yes
endif
if not exist nope then
 echo no
endif
if 10 gt 9 then
 echo gt
endif
if /s 0x10 == 16 then
 echo hex
endif
if %lasterror% == 0 and x == x or a == b then
 echo multi
endif
stall 100
pause
ver
help echo
echo -? 
getmtc
attrib readme.txt
touch readme.txt
vol
setvar
map
goto nowhere
