echo -off
getmtc
getmtc
getmtc x
exit
