# One path given twice to -c: its second record is a second name of itself.
mkdir src && echo once > src/f
"$VARKEL" -c z.vka src src > /dev/null 2>&1 || true
