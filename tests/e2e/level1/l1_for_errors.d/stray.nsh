@echo -off
echo before
endfor
