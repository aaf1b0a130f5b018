@echo -off
set v hello
echo %v% "quoted ^| bar" ^%v^% %1
