# Names for which a field the Windows program reads whole has no room:
# two Cyrillic names that Windows-1252 holds as the same "___…" (their
# exact names must stay, or both records read back as one), a backslash
# inside a name beside the folder of the same name, and a file whose field
# would have to lose its checksum.
mkdir -p s/x
printf first > "s/$(printf 'Д%.0s' {1..70}).txt"
printf second > "s/$(printf 'С%.0s' {1..70}).txt"
printf third > "s/x\\$(printf 'y%.0s' {1..200})"
printf fourth > "s/x/$(printf 'y%.0s' {1..200})"
mkdir c
printf fifth > "c/$(printf 'n%.0s' {1..150})"
touch -d '2020-01-02 03:04:05' s/*.txt s/x* s/x/* c/*
