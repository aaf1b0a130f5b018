echo hello %1 %2
set a b
echo %a%
if %a% == b then
  echo yes
endif
for %i in x y
 echo %i
endfor
goto lab
echo skipped
:lab
echo hi > fs0:\o.txt
type o.txt | echo
ls
