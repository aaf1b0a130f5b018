@echo -off
# Damaged records are reported and passed over; the entry whose option is
# missing ends the listing.
bcfg boot dump -v
exit
