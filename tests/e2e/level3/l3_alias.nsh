echo -off
alias
alias -v fs floppy
alias keep "ls -r"
alias
alias fs
alias a b c
alias fs other
alias -d fs
alias -d keep
alias -v say echo
say hello
alias
exit
