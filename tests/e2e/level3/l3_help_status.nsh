echo -off
help nosuchcmd
echo %Lasterror%
help echo
echo %Lasterror%
exit
