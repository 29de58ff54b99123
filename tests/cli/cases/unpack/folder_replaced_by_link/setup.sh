# A private folder d, then a file large enough that the unpack is still
# reading when d is moved away and a link put in its place.
mkdir -p src/d out
printf f > src/d/f
head -c 200000 /dev/zero > src/e
chmod 700 src/d
(cd src && "$VARKEL" -c ../a.vka d e)
