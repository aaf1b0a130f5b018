echo -off
echo   a    b
echo -5
ver -s
ver -t
help echo
help ver -usage
help nosuchcmd
exit
