# Each compressor is told the count, packing and reading back; without
# --threads, the tool gets none and xz and zstd find their own.
export PATH="$PWD/fake:$PATH"
: > started
"$VARKEL" --threads=3 -cJ x.vka src
"$VARKEL" --threads=3 --zstd -c x.vka.zst src
"$VARKEL" --threads=2 -t x.vka > /dev/null
"$VARKEL" --threads=4 -x -C out x.vka
pigz_installed=no
[ -x /usr/bin/pigz ] && pigz_installed=yes && "$VARKEL" --threads=3 -cz x.vka.gz src
copy/varkel --threads=5 -cj x.vka.bz2 src
copy/varkel -cj default.vka.bz2 src
copy/varkel --threads=6 -C out2 x.vka.bz2
copy/varkel job.vkjob > /dev/null
cat started
grep -qx 'xz -T3 -c -q' started
grep -qx 'zstd -T3 -c -q' started
grep -qx 'xz -d -T2 -c -q' started
grep -qx 'xz -d -T4 -c -q' started
[ "$pigz_installed" = no ] || grep -qx 'pigz -n -c -p 3' started
grep -qx 'tool 5 -z' started
grep -qx 'tool none -z' started
grep -qx 'tool 6 -d' started
grep -qx 'tool 2 -z' started
grep -qx 'tool 2 -d' started
diff -r src out/src
diff -r src out2/src
