fs0:
map -sfo > maps.txt
parse maps.txt Mappings 2
parse maps.txt Mappings 3 -i 2
parse maps.txt Mappings 4
parse maps.txt Map 2 -i 1
map -sfo fs1 >a maps8.txt
parse maps8.txt Mappings 2
parse hand.txt Rec 2
parse hand.txt Rec 3
parse hand.txt Rec 4
parse hand.txt Rec 5
parse hand.txt Rec 2 -i 2
parse hand.txt Rec 2 -s 2
parse hand.txt Other 1
parse hand.txt Rec 2 -s 0x2
parse hand.txt rec 2
