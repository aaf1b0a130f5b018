echo -off
ver
ver -t
ver -terse
ver -s
ver -s -_pa
ver -terse -kova
ver x
exit
