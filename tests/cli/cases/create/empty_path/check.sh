# The empty word packs nothing: the folder it is read from is not packed.
test "$("$VARKEL" -t x.vka | grep -vc '^src/')" = 0
