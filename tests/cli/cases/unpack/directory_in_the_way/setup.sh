# Records that cannot be made: files where a directory holds their name (one
# with a line feed in its name) and a name that ends in a directory. The
# file between them still comes back.
mkdir -p src/f 'line
feed'
{ archive_header 4
  record 'src\f' x
  record 'line
feed' y
  record 'dir\' z
  record kept.txt 12345
} > blocked.dat
