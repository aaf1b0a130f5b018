@echo -off
fs0:
cp readme.txt copy.txt
mkdir made
cp -r sub made
type made\sub\inner.txt
