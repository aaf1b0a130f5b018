timezone
timezone -f
timezone -s -7:00
timezone
timezone -f
timezone -s 5:45
timezone -f
timezone -s -3:30
timezone
timezone -s 0:00
timezone -f
timezone -s 5:10
timezone -s 5
timezone -s 99:00
timezone -s
timezone -s 1:00 -l
timezone -s 1:00 -f
timezone extra
timezone -x
time -tz 100
timezone
timezone -f
timezone -l
