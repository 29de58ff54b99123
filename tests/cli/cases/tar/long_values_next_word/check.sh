# Smallest first, without the .log, names kept as they are.
test "$("$VARKEL" -tf b.vka | tr '\n' ' ')" = "src/ src/sub/ src/sub/b.txt src/a.txt "
