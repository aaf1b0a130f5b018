# drvcfg's HII package-list files: a device's forms exported and imported
# (by handle, and by the device path the file records), a path the database
# does not know, and files that are cut short or damaged, which are refused
# whole: nothing of them reaches the database. hii_titles prints the title
# each device's forms hold in the database.
hii_titles
drvcfg -o fs0:\now.hii 14
drvcfg -i fs0:\renamed.hii 14
echo %lasterror%
hii_titles
drvcfg -o fs0:\after.hii 14
drvcfg -i fs0:\now.hii
hii_titles
drvcfg -i fs0:\after.hii 14
hii_titles
drvcfg -i fs0:\port.hii
hii_titles
drvcfg -i fs0:\unknown.hii
echo %lasterror%
hii_titles
drvcfg -o fs0:\all.hii
drvcfg -i fs0:\all.hii
echo Damaged files
drvcfg -i fs0:\truncated.hii 14
echo %lasterror%
drvcfg -i fs0:\tail.hii
drvcfg -i fs0:\unterminated.hii
drvcfg -i fs0:\zero.hii 14
drvcfg -i fs0:\empty.hii
hii_titles
echo Refusals
drvcfg -i fs0:\missing.hii
drvcfg -o fs0:\port.hii 14
drvcfg -i fs0:\port.hii -o fs0:\x.hii
drvcfg -o
drvcfg -i fs0:\port.hii 0F
echo %lasterror%
drvcfg -o fs0:\x.hii 99
