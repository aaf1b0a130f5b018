@echo -off
for %a in fs0:\*\x.txt
  echo %a
endfor
for %a in fs0:\efi\
  echo %a
endfor
for %a in fs0:\EFI\*
  echo %a
endfor
for %a in fs0:\d*\*.txt fs0:\D1\X.TXT
  echo %a
endfor
