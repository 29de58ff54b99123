# By name (files and whole directories), by path relative to the ADDDIR
# directory ('/' and '\'), letter case kept; then a cleared list.
expected_a='Main.O
keep.txt
src/b.c'
expected_b='Main.O
keep.txt
main.o'
[ "$("$VARKEL" -t a.vka)" = "$expected_a" ] || { "$VARKEL" -t a.vka; exit 1; }
[ "$("$VARKEL" -t b.vka)" = "$expected_b" ] || { "$VARKEL" -t b.vka; exit 1; }
