# Latin-1 names packed on Linux travel with their exact bytes: no name is
# read in a code page, so nothing is said of one, unpacking or with -O.
mkdir -p src/$'caf\xe9'
printf one > src/$'caf\xe9'/$'r\xe9sum\xe9.txt'
touch -d '2020-01-02 03:04:05' src/$'caf\xe9'/$'r\xe9sum\xe9.txt' src/$'caf\xe9' src
"$VARKEL" -c x.vka src > /dev/null
