@echo -off
map
map -r
map fs0
