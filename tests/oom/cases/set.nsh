@echo -off
set a 1
set -v b "two words"
set a
set b
set
set -d a
set b
