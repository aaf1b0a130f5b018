@echo -off
# Sets (quoted items, wild cards) and run ranges.
for %a in x "y z" w
  echo set %a
endfor
for %f in fs0:\s\*.nsh fs0:\s\*.none
  echo file %f
endfor
for %a run (1 3)
  echo up %a
endfor
for %a run (3 1)
  echo down %a
endfor
for %a run (1 10 3)
  echo step %a
endfor
for %a run (1 1)
  echo once %a
endfor
for %a run (1 10 -1)
  echo never %a
endfor
for %a run (-5 -3)
  echo negative %a
endfor
for %a in 1 2
  for %b run (1 2)
    echo nested %a%b
  endfor
endfor
echo after [%a] [%b]
