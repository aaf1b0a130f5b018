@echo -off
# Forward, wrapped and out-of-loop jumps; a missing label and a label inside
# a for loop stop their script.
goto Forward
echo skipped
:Forward
echo forward
for %a in 1 2 3
  if %a == 2 then
    goto After
  endif
  echo pass %a
endfor
:After
echo after the loop
if done == done then
  goto End
endif
:Back
echo back
goto Tail
:End extra words
echo end label
goto back
:Tail
fs0:\missing.nsh
fs0:\inside.nsh
echo caller goes on
