# Each -C goes on from the one before: b.txt from src/sub, a.txt from src.
test "$("$VARKEL" -t x.vka)" = "$(printf 'b.txt\na.txt\n')"
