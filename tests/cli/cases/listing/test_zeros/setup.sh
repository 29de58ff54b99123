# 150 records without a name: the first hundred in a row are told, the rest
# counted, and each is a problem.
source "$CASE_DIR/../../../archive_bytes.sh"
{ archive_header 1; head -c 1200 /dev/zero; } > x.dat
