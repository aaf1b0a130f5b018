echo startup.nsh runs
fs0:
ls
ls logs
exit
