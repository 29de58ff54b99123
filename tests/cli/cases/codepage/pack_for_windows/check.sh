# Every file comes back under its exact Linux name, except the long one,
# which comes back under its Windows name (the same here) without its
# attributes.
mkdir out
"$VARKEL" -C out x.vka > /dev/null 2>&1
diff -r src out/src
# What the Windows program reads: Windows-1252 bytes, '_' for 日本.
grep -q "$(printf 'Donn\xe9es\\\\\xe9t\xe9.txt')" x.vka
grep -q 'src\\__.txt' x.vka
