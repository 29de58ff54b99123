# Every case of the group starts from the folder src, with modes and times
# of its own, and the function compressed_by.
mkdir -p src/sub
printf alpha > src/a.txt
seq 1 3000 > src/sub/numbers.txt
chmod 640 src/a.txt
chmod 750 src/sub
chmod 755 src
chmod 644 src/sub/numbers.txt
touch -h -d '2020-01-02 03:04:05' src/a.txt src/sub/numbers.txt src/sub src
# A plain archive of src, compressed by the system's program given.
compressed_by() {
    "$VARKEL" -c plain.vka src > /dev/null 2>&1
    "$@" < plain.vka > "$ARCHIVE"
    rm plain.vka
}
