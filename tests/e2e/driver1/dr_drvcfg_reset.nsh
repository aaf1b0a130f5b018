# An option change whose driver asks for the platform to restart: after
# Enter the machine resets (shell-host ends with 64 + the cold reset type).
drvcfg -s 12 0D
echo not reached
