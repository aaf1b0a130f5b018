echo -off
mem 1000 10
echo mem %lasterror%
dmem 1000 10
echo dmem %lasterror%
dmem a0000 40
dmem 1000 0
dmem 1000 ff
dmem -x
echo dash-x %lasterror%
dmem 0 10
echo outside %lasterror%
dmem 9fff0 20
echo across two ranges %lasterror%
dmem 7affff0 20
echo into a gap %lasterror%
dmem ffffffffffffffff 2
dmem xyz 10q
echo xyz %lasterror%
dmem 1 2 3
echo three %lasterror%
