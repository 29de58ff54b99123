# A UTF-8 tree with what Windows-1252 or Windows cannot hold: a character
# beyond the code page, a device name, a colon, a trailing dot, two names
# that differ only in letter case, and a name too long for a name field
# the Windows program reads.
mkdir -p src/Données
printf a > src/Données/été.txt
printf b > src/Données/Été.txt
printf c > src/日本.txt
printf d > src/CON.txt
printf e > src/a:b
printf f > src/dot.
printf g > "src/$(printf 'n%.0s' {1..230}).txt"
touch -d '2020-01-02 03:04:05' src/Données/* src/*.txt src/a:b src/dot. src/Données src
