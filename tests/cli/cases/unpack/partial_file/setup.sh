# An archive cut inside the data of its second file.
{ archive_header 2
  record whole.txt 12345
  le32 10; le32 9; printf 'start.txtabcd'
} > cut.dat
