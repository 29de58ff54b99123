# The last eight bytes of gzip data are its checksum and length: a byte
# flipped there is found only once every byte was delivered.
ARCHIVE=a.vka compressed_by gzip -n -c
at=$(( $(stat -c %s a.vka) - 5 ))
byte=$(od -An -tu1 -j "$at" -N1 a.vka | tr -d ' ')
printf "\\$(printf %03o $(( byte ^ 255 )))" | dd of=a.vka bs=1 seek="$at" conv=notrunc 2>/dev/null
