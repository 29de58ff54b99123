# The whole way through pipes, compressed and not, and from a regular file
# on standard input: the tree comes back exactly.
for pack in "-c" "-cj"; do
    rm -rf out && mkdir out
    "$VARKEL" $pack - src 2>/dev/null | (cd out && "$VARKEL" - >/dev/null 2>&1)
    diff -r --no-dereference src out/src
done
"$VARKEL" -cj - src 2>/dev/null > x.vka
rm -rf out && "$VARKEL" -C out - < x.vka > /dev/null
diff -r --no-dereference src out/src
