# The archive is xz data, which xz itself reads back, and which the
# program unpacks into the same tree.
test "$(head -c2 a.vka | od -An -tx1 | tr -d ' ')" = fd37
xz -t a.vka 2>/dev/null || xz -d -c a.vka > /dev/null
rm -rf back && "$VARKEL" -C back a.vka > /dev/null 2>&1
diff -r --no-dereference src back/src
