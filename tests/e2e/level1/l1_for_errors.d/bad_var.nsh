@echo -off
for a in x
endfor
