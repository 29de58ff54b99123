# Records with exact names: a top-level file named `g\h`, a file `l\m` in
# folder k, beside k/l/n of the program form alone.
source "$CASE_DIR/../../../archive_bytes.sh"
{ archive_header 4
  record 'g\h@g\h' 'exact g\h'
  record 'k\l\m@k/l\m' 'exact k/l\m'
  record 'k\l\n' 'program k\l\n'
  record 'top.txt' 'top'
} > x.vka
