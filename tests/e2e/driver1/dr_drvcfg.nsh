# drvcfg over a small machine: the HII handles and the configuration
# targets, validation, forced defaults on a driver, a controller or one
# child, options set driver-wide and per target, and the actions they ask
# for (restart and stop a controller), then the refusals.
drvcfg
drvcfg -c
drvcfg 14
drvcfg 0F
drvcfg 11
echo no configuration: %lasterror%
echo Validation, with a language the driver lacks and one it has
drvcfg -v
echo %lasterror%
drvcfg -l xyz -v 0F
drvcfg -l fr -v 0F 0B
echo Forced defaults: one child, a type the driver refuses, a whole driver
drvcfg -f 0 0F 0B 13
devtree 0B
drvcfg -f 5 0F
echo %lasterror%
drvcfg -f 0x1 12
echo %lasterror%
drvcfg -f 0 0E 0A
echo Options: driver-wide, listed with -c, on a controller
drvcfg -s 0F
drvcfg -s -c 0F
drvcfg -s 0F 0B
echo %lasterror%
echo A stop removes the controller's child
drvcfg -f 0 10
devtree 0C
echo Refusals
drvcfg -v -f 0
drvcfg -v -s
drvcfg -s -f 1
drvcfg -f
drvcfg -f zz
drvcfg -l
drvcfg 99
drvcfg 0F 1G
drvcfg -x
echo %lasterror%
