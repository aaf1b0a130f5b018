# An IA32 image address: eight digits.
s/ loaded at [0-9A-F]{8} - / loaded at <address> - /
