@echo -off
goto Missing
