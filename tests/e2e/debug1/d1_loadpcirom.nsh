echo -off
fs0:
# One driver image, stored plain and compressed: each starts (its line) and
# the file's load result follows.
loadpcirom -nc test_driver.rom
echo %Lasterror%
loadpcirom -nc test_driver_compressed.rom
# A legacy image first: only the second image is a driver.
loadpcirom -nc test_driver_chain.rom
# The driver's entry fails.
loadpcirom -nc refusing_driver.rom
# No ROM signature: image 0 is corrupt.
loadpcirom -nc text.rom
# Sound headers around a driver image that does not load.
loadpcirom -nc garbage.rom
# The image runs past the end of the file: the walk ends without a word.
loadpcirom -nc short.rom
echo %Lasterror%
loadpcirom -nc dir.rom
echo %Lasterror%
# A name that matches nothing loads nothing, not even the names that match.
loadpcirom -nc test_driver.rom none*.rom
echo %Lasterror%
loadpcirom
echo %Lasterror%
loadpcirom -x test_driver.rom
echo %Lasterror%
# Without -nc the devices are connected after loading.
loadpcirom test_driver.rom
echo %Lasterror%
exit
