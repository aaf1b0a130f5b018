@echo -off
# for %i run (start end [step]): every start value, sign and step. Each range
# prints its values on one line.
for %r in "0 4" "0 2" "1 3" "2 0" "0 0" "3 3" "00 3" "0 -2" "-2 2" "2 -2" "-3 -1" "-1 -3" "0 6 2" "0 5 2" "5 0 -2" "0 -6 -3" "-4 4 3" "10 0 -5" "0 0x3" "0 2 5" "0 3 -1"
  set -v line :
  for %i run (%r)
    set -v line "%line% %i"
  endfor
  echo (%r)%line%
endfor
