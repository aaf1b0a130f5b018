# Host image addresses differ from run to run; a full x64 address has more than eight digits.
s/ loaded at [0-9A-F]{9,16} - / loaded at <address> - /
