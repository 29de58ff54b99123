# A pattern with a separator sees the path below the directory ADDDIR
# names, whatever the stored names become.
expected_off='s.txt
top.txt'
expected_on='data/other/s.txt
data/top.txt'
[ "$("$VARKEL" -t off.vka)" = "$expected_off" ] || { "$VARKEL" -t off.vka; exit 1; }
[ "$("$VARKEL" -t on.vka)" = "$expected_on" ] || { "$VARKEL" -t on.vka; exit 1; }
