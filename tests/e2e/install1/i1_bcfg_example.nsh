@echo -off
# DriverOrder holds 0000 0003: the new option takes 0001, the lowest free
# number, at place 1 of the order.
fs0:
bcfg driver add 1 disk.efi "Disk driver"
bcfg driver dump -v
exit
