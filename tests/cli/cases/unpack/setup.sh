# What the cases of the group share: archives written byte by byte, and
# trees and archives made by the program itself ($VARKEL).

# archive_header and record: archives byte by byte.
source "$CASE_DIR/../../../archive_bytes.sh"

# src/ with a directory and a file name holding blanks, an empty file and
# 200000 random bytes.
round_trip_source() {
    mkdir -p "src/a dir/deeper" && printf 'hello' > "src/a dir/deeper/file one.txt" && : > src/empty
    head -c 200000 /dev/urandom > src/big.bin
}

# Two archives in "in", a.dat and b.dat, packed by the program itself; the
# settings given (one a line, such as COMPRESS=ON) come first in the job.
two_archives_in() {
    mkdir -p in src/a src/b
    printf 'from a' > src/a/a.txt
    printf 'from b' > src/b/b.txt
    printf '%s\n' "$@" 'CHDIR_OUT=in' 'CHDIR_IN=src\a' 'ADDDIR=src/a' 'PACK=a.dat' 'BEGINLIST' \
        'CHDIR_IN=src\b' 'ADDDIR=src/b' 'PACK=b.dat' > pack.vkjob
    "$VARKEL" pack.vkjob > /dev/null
    rm -r src pack.vkjob
}
