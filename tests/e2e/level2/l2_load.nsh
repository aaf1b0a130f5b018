fs0:
load probe.efi test_driver.efi
echo %Lasterror%
load -nc test_driver.efi
echo %Lasterror%
load test_driver.efi
echo %Lasterror%
load -nc *_driver.efi
echo %Lasterror%
load nosuch.efi test_driver.efi
echo %Lasterror%
load test.nsh
echo %Lasterror%
load
echo %Lasterror%
load -x probe.efi
echo %Lasterror%
