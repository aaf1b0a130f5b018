# drvdiag over a small machine: the list with and without children, runs of
# each type, the protocol version each language reaches, and refusals.
drvdiag
drvdiag -c
drvdiag -s
echo %lasterror%
drvdiag -e
echo %lasterror%
drvdiag -m 10
echo %lasterror%
echo A named controller is run whether the driver manages it or not
drvdiag -s 0F 0C
drvdiag -s -c 0F
echo Languages: ISO 639-2 codes reach version 1, RFC 4646 tags version 2
drvdiag -e -l fr 0F
drvdiag -s -l eng 10
drvdiag -s -l en 10
drvdiag -s -l en-US 10
drvdiag -s -l fra 0F
echo Drivers without diagnostics
drvdiag 11
drvdiag -s 11
echo %lasterror%
echo Refusals
drvdiag -s -e
echo %lasterror%
drvdiag -c 0F 0B 13
echo %lasterror%
drvdiag 99
echo %lasterror%
drvdiag 0F 1G
drvdiag -s -l
drvdiag 0F 0B 13 14
