# unload over a small machine: the loaded-image record with the debug path of
# each image kind (PE32+ RSDS, PE32 NB10, TE MTOC, none), the prompt answered
# no, images that cannot go, and one that does.
unload -v 0E
echo answered no: %lasterror%
unload -v -n 0F
echo no Unload: %lasterror%
unload -verbose -n 11
unload -n 12
echo will not stop: %lasterror%
unload -n 0B
echo no image: %lasterror%
unload -v -n 10
echo unloaded: %lasterror%
drivers
dh 10
unload
unload 0E 0F
unload 1G
unload -x 0E
echo %lasterror%
