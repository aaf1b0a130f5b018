@echo -off
# Each condition prints its value. Lasterror comes from a script's exit /b 8.
fs0:\code8.nsh
echo Lasterror %Lasterror%
if 10 gt 9 then
  echo 1 true
else
  echo 1 false
endif
if /s 10 gt 9 then
  echo 2 true
else
  echo 2 false
endif
if 0x10 eq 16 then
  echo 3 true
else
  echo 3 false
endif
if -1 lt 2 then
  echo 4 true
else
  echo 4 false
endif
if -1 ult 2 then
  echo 5 true
else
  echo 5 false
endif
if -0x10 eq -16 then
  echo 6 true
else
  echo 6 false
endif
if Cafe eq cafe then
  echo 7 true
else
  echo 7 false
endif
if Abz eq abz then
  echo 8 true
else
  echo 8 false
endif
if /i Abz eq abz then
  echo 9 true
else
  echo 9 false
endif
if /i Abz ne abz then
  echo 10 true
else
  echo 10 false
endif
if /i abz gt ABZZ then
  echo 11 true
else
  echo 11 false
endif
if abz gt ABZZ then
  echo 12 true
else
  echo 12 false
endif
if %Lasterror% == efierror(8) then
  echo 13 true
else
  echo 13 false
endif
if efierror(8) == %Lasterror% then
  echo 14 true
else
  echo 14 false
endif
if /s pierror(8) == oemerror(8) then
  echo 15 true
else
  echo 15 false
endif
if not exist fs0:\x.nsh then
  echo 16 true
else
  echo 16 false
endif
if exist fs0:\*.nsh then
  echo 17 true
else
  echo 17 false
endif
if exist fs0:\*.txt then
  echo 18 true
else
  echo 18 false
endif
if exist(fs0:\a.nsh) then
  echo 19 true
else
  echo 19 false
endif
if exists fs0:\a.nsh then
  echo 20 true
else
  echo 20 false
endif
if isint(-12) then
  echo 21 true
else
  echo 21 false
endif
if isint(12z) then
  echo 22 true
else
  echo 22 false
endif
if available(fs0:\a.nsh) then
  echo 23 true
else
  echo 23 false
endif
if available(fs0:\b.nsh) then
  echo 24 true
else
  echo 24 false
endif
if profile(Driver1) then
  echo 25 true
else
  echo 25 false
endif
if profile(Driver) then
  echo 26 true
else
  echo 26 false
endif
if a eq a or b eq c and d eq e then
  echo 27 true
else
  echo 27 false
endif
if a eq b and isint(x then
  echo 28 true
else
  echo 28 false
endif
if a eq b or c eq c and d eq d then
  echo 29 true
else
  echo 29 false
endif
if not a eq a or x eq x then
  echo 30 true
else
  echo 30 false
endif
