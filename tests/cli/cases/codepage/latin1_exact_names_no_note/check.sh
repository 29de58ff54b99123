[ "$(cat out/src/$'caf\xe9'/$'r\xe9sum\xe9.txt')" = one ]
"$VARKEL" -O x.vka 2> o.err > o.out
[ "$(cat o.out)" = one ]
! grep -F 'names read in' o.err
