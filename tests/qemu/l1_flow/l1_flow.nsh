@echo -off
# Level-1 flow control on the real firmware, typed at the prompt: U-Boot passes
# its bootargs as load options, so a startup.nsh would never run there.
fs0:\code8.nsh
if %Lasterror% == efierror(8) then
  echo L1 efierror ok
endif
if /s 10 gt 9 then
  echo L1 bad string compare
else
  echo L1 string compare ok
endif
if -1 lt 2 and not -1 ult 2 and Cafe eq cafe then
  echo L1 numbers ok
endif
if exist fs0:\*.nsh then
  echo L1 exist ok
endif
for %a in x "y z"
  echo L1 set %a
endfor
for %a run (3 1)
  echo L1 range %a
endfor
goto Skip
echo L1 not reached
:Skip
fs0:\args.nsh a b
fs0:\then_z.nsh
fs0:\missing.nsh
stall 1000
stall x
echo SHELL-EXIT
