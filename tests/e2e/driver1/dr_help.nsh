echo -off
help connect -verbose
disconnect -?
help reconnect -usage
help devices -verbose
help devtree -section OPTIONS
help dev*
exit
