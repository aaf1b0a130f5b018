# dblk over a 17-block disk image (BLK1); each block starts with its number.
dblk
dblk blk1
dblk BLK1: 10
echo %lasterror%
dblk blk1 11
echo %lasterror%
# A count above 0x10 reads 0x10 blocks: from 1 they fit, from 2 they do not.
dblk blk1 1 20
echo %lasterror%
dblk blk1 2 20
echo %lasterror%
dblk blk1 0 0
dblk blk1 zz
dblk blk1 0 -1
dblk nomap
echo %lasterror%
dblk blk1 1 2 3
