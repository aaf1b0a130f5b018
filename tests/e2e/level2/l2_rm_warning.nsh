# A directory that stays after its delete (here: it holds an entry the volume
# does not show) is a failure of rm, with a failing status.
fs0:
rm -q tree
echo %Lasterror%
rm -q tree\inner
echo %Lasterror%
type tree\ok.txt
cd tree\inner
cd
