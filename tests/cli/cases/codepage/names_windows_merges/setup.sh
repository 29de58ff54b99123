# Names that Linux keeps apart and the Windows program reads as one: two
# Cyrillic names that Windows-1252 holds as "___.txt", and a Latin-1 name
# kept as its bytes beside the UTF-8 name those bytes read as there.
mkdir s
printf 1 > s/Дом.txt
printf 2 > s/Сад.txt
printf 3 > "s/$(printf 'caf\xe9').txt"
printf 4 > s/café.txt
touch -d '2020-01-02 03:04:05' s/* s
