# A compressed archive with one bit flipped inside its compressed data.
printf 'VK1\x00\x00\x00\x00\x00\x01\x00\x00\x00\x03\x00\x00\x00\x09\x00\x00\x00sub\\a.txtabc' > packed.dat
bzip2 -z packed.dat && mv packed.dat.bz2 packed.dat
byte=$(od -An -tu1 -j30 -N1 packed.dat | tr -d ' ')
printf "\\$(printf %03o $((byte ^ 1)))" | dd of=packed.dat bs=1 seek=30 conv=notrunc 2>/dev/null
cp packed.dat before.dat
