# The unpack fails on it as --test says.
name=$(printf "\\xe9%.0s" $(seq 200))
{ archive_header 1; record "$name" "data"; } > w.dat
