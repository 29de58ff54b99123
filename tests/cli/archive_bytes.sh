# Archives written byte by byte, for the setup of golden cases (sourced).

# A 32-bit little-endian field of a value below 65536.
le32() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8)))\\x00\\x00"; }
# The archive header of COUNT records.
archive_header() { printf 'VK1\0'; le32 0; le32 "$1"; }
# One record: record NAME DATA; an @ in the name stands for a NUL.
record() { le32 "${#2}"; le32 "${#1}"; printf '%s' "$1$2" | tr @ '\0'; }
