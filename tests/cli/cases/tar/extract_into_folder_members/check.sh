test -f out/src/sub/b.txt
test ! -e out/src/a.txt
