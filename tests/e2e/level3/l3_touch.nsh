echo -off
fs0:
touch a.txt
echo %Lasterror%
touch -r dir
echo %Lasterror%
touch nofile a.txt
echo %Lasterror%
touch
echo %Lasterror%
exit
