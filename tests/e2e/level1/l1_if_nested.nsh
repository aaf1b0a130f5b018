@echo -off
# A false if skips past nested blocks to its own else; an else after a true
# branch moves to its endif.
if a eq b then
  echo no 1
  if c eq c then
    echo no 2
  else
    echo no 3
  endif
else
  echo yes 1
  if c eq d then
    echo no 4
  else
    echo yes 2
    if e eq e then
      echo yes 3
    else
      echo no 5
    endif
  endif
endif
IF /I A EQ a THEN
  echo yes 4
ENDIF
echo end
