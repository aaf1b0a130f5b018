echo -off
help ls
ls -?
help ls -usage
exit
