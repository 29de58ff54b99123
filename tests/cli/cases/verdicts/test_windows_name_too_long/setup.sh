# 200 CP1252 letters e-acute: a Windows name that decodes to 400 bytes.
name=$(printf "\\xe9%.0s" $(seq 200))
{ archive_header 1; record "$name" "data"; } > w.dat
