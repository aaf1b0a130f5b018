map -c
map -f
map -t hd,cd
map -t hd,,cd
map -t HD
map -t xy
map fs0
map FS0:
map -v fs0
map blk*
map nosuch
map -sfo
map -sfo fs1
map -r fs1
map mydisk fs0:
map -v mydisk
map my-disk fs0:
map other nosuch:
map other zz
map second 0A
map third A
map other 100
map other 2
map -d fs0
map -d mydisk:
map -d fs0: -v
map -d
map -d fs*
map
map -u
map -d HD0b65535a1:
map -d BLK1:
map -d second:
map -d third:
map -u
map -r
map a b c
