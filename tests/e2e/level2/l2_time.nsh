time
time -d
time 17
time 17:23
time
time 17:23:45
time -d
time 9:51:30 -tz -480 -d 1
time
time -d
time -tz 480 -d 3
time -d
time -tz 2047 -d 0
time -d
time -tz -330
time
time 24:00
time 23:60
time 23:59:60
time 1:2:3:4
time 256:00
time 12:
time -tz 1441
time -tz -1441
time -d 2
time -d 4
time -d x
time 1:00 2:00
time -x
