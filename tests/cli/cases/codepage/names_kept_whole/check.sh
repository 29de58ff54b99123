# Every file comes back under its exact name with its own bytes.
mkdir o
"$VARKEL" -C o w.vka
[ "$(cat "o/s/$(printf 'Д%.0s' {1..70}).txt")" = first ]
[ "$(cat "o/s/$(printf 'С%.0s' {1..70}).txt")" = second ]
[ "$(cat "o/s/x\\$(printf 'y%.0s' {1..200})")" = third ]
[ "$(cat "o/s/x/$(printf 'y%.0s' {1..200})")" = fourth ]
# A checksum is never cut away: the field stays whole and the pack fails.
status=0
"$VARKEL" --names=CP1252 --checksum -c k.vka c 2> k.err || status=$?
[ "$status" = 2 ]
grep -q "its data would lose its checksum" k.err
"$VARKEL" --test k.vka
"$VARKEL" -O k.vka "c/$(printf 'n%.0s' {1..150})" | grep -qx fifth
