@echo -off
echo args %0 %1 %2
shift
echo shifted %0 %1
shift
echo shifted %0
shift
echo shift past the end does not stop the script
