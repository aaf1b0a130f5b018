@echo -off
# Boot0002 exists but the order does not name it: a new option passes it over.
fs0:
bcfg boot add 0 new.efi "New"
bcfg boot dump
exit
