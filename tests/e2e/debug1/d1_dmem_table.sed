# The dump's bytes hold host pointers and differ from run to run and by width:
# only the signature line and the shape of the dump are compared.
/^  00: /!s/^(  [0-9A-F]+): .*$/\1: (bytes)/
s/^(  00: 49 42 49 20 53 59 53 54).*$/\1 (rest)/
s/\((0000[0-9A-F]{12})\)/(pointer)/g
