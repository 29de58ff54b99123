# -I reads it back with PROG -d; without -I the data is no archive.
base64 -d a.vka | head -c2 | grep -q VK
"$VARKEL" -t -I ./b64 a.vka | grep -q 'src/sub/numbers.txt'
rm -rf back && "$VARKEL" -C back -I ./b64 a.vka > /dev/null 2>&1
diff -r --no-dereference src back/src
! "$VARKEL" -t a.vka > /dev/null 2>&1
