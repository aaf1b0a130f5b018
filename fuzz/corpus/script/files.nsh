fs0:
echo abc > a.txt
echo def >> a.txt
type a.txt
cp a.txt b.txt
mkdir d1
mv b.txt d1
ls d1
rm d1\b.txt
type nosuch.txt 2> err.txt
type err.txt
echo x >v myvar
echo %myvar%
type readme.txt | type
alias ll ls
ll sub
for %a run (1 5 2)
  echo %a ^%a^ ^# not a comment # a comment
endfor
small.nsh arg
