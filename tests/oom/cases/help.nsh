@echo -off
help cd
help echo -section NAME
