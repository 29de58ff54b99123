# --test tells the same merges of any archive, and unpacking keeps both.
"$VARKEL" --names=CP1252 --test w.vka 2> test.err
grep -c "the Windows program reads it as" test.err | grep -qx 2
mkdir o
"$VARKEL" -C o w.vka
[ "$(cat o/s/Дом.txt)$(cat o/s/Сад.txt)$(cat "o/s/$(printf 'caf\xe9').txt")$(cat o/s/café.txt)" = 1234 ]
