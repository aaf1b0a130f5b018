# Handle values are the platform's and differ by width.
s/^([0-9A-F]{2}): [0-9A-F]+$/\1: (value)/
s/^(Handle [0-9A-F]{2}) \([0-9A-F]+\)$/\1 (value)/
