type -b fs0:\long.txt
echo swallowed until the next prompt
