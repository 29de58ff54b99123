# A stored name that climbs out of the output directory, between two good ones.
mkdir out
{ archive_header 3
  record 'first.txt' 'one'
  record '..\escaped.txt' 'evil'
  record 'last.txt' 'three'
} > out/x.dat
