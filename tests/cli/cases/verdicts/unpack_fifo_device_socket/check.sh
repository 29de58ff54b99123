test -p o/t/p && test -d o/t/empty && test -f o/t/nothing
