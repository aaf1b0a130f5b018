echo -off
help echo
help ver -usage
help getmtc -section EXAMPLES
help ?cho
help nosuchcmd
help special
help -usage -verbose -section NAME
help echo ver
echo -?
? ver
help cls -verbose
exit
