# The default machine's drivers as dh, drivers, drvdiag, drvcfg and unload
# see them (until PCI functions exist they manage nothing).
drivers
dh -p DriverBinding
drvdiag
drvcfg
