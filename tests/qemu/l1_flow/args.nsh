@echo -off
echo args %1 %2
shift
echo shifted %1
shift
shift
