# The firmware reads the clock but cannot set it (U-Boot's SetTime: Unsupported).
date 01/02/2025
echo %Lasterror%
time 10:11
echo %Lasterror%
time -tz 60 -d 1
echo %Lasterror%
timezone -s -5:00
echo %Lasterror%
date 13/1/2025
echo %Lasterror%
date
time
