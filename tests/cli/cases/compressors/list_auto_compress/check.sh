# -a chose xz by the suffix; without a suffix it knows, the archive is plain.
test "$(head -c2 x.vka.xz | od -An -tx1 | tr -d ' ')" = fd37
"$VARKEL" -ca y.vka src > /dev/null 2>&1
test "$(head -c2 y.vka)" = VK
rm -rf back && "$VARKEL" -C back x.vka.xz > /dev/null 2>&1
diff -r --no-dereference src back/src
