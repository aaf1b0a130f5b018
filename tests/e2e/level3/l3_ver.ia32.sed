# The width ver -s shows: 32 for IA32 where the expected output has x64's 64.
s/^32$/64/
