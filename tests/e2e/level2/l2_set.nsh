@echo -off
# set stores, shows and deletes variables; a refused store is reported.
fs0:
set -v l2x 1
set l2x
set -v l2y "two words"
set l2y
set -d l2x
set l2x
set -d
set -d l2x l2y
set a b c
set cwd foo
echo %Lasterror%
set -d nosuch
