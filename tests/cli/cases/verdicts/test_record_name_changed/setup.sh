# A stored name changed by one byte (src/a.bin read as src/a/bin), its
# data untouched: only the record's own checksum can tell.
mkdir src && printf abcdef > src/a.bin
"$VARKEL" -c --checksum x.vka src/a.bin > /dev/null
sed -i 's|src/a\.bin|src/a/bin|' x.vka
