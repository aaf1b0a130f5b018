@echo -off
alias say echo
say aliased
