@echo -off
echo before the bad goto
goto nosuchlabel
echo not reached after goto
