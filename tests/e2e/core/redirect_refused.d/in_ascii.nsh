echo x >a keep.txt <a nosuch.txt
echo not reached
