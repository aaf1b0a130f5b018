# Addresses are the platform's and differ by width; the size and the names
# after them show that each field was passed at its own width.
s/^(Handle \[[0-9A-F]{2}\] )\([0-9A-F]{8}\)$/\1(address)/
s/^(  Image )\([0-9A-F]{8}\)$/\1(address)/
s/^(    (SystemTable|ImageBase)\.*: )[0-9A-F]{8}$/\1(address)/
