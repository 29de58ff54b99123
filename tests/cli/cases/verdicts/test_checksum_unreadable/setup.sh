# A checksum word that cannot be read, over data that was changed.
mkdir src && printf abcdef > src/a.bin
"$VARKEL" -c --checksum x.vka src > /dev/null
sed -i "s/xxh3=./xxh3=x/; s/abcdef/abcdeg/" x.vka
