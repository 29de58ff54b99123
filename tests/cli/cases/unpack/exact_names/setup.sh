# Names extended by their exact form: program form, a NUL (written @ here),
# the exact name. "a\b" is one file beside the directory "a" holding "b";
# "x\y" is a directory.
{ archive_header 3
  record 'a\b' 'one directory'
  record 'a\b@a\b' 'backslash inside'
  record 'x\y\c@x\y/c' 'in x\y'
} > x.dat
