# a, a file large enough that the unpack is still reading, then z.
mkdir -p src out
printf a > src/a
head -c 200000 /dev/zero > src/m
printf z > src/z
(cd src && "$VARKEL" -c ../x.vka a m z)
