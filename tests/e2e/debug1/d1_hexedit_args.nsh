# hexedit's argument checks: each prints its messages and the editor does not start.
hexedit -d blk1 0
echo %lasterror%
hexedit -d blk1 0 2 3
hexedit -d blk1 zz 2
hexedit -m 1000
hexedit -m zz 10
hexedit -f
hexedit -f a b
hexedit a b
hexedit a*b
hexedit -x
echo %lasterror%
fs0:
hexedit -f
echo %lasterror%
