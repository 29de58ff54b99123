[ "$(cat sub/a.txt)" = abc ]
# Reading the archive left it byte for byte as it was, and made nothing beside it.
cmp packed.dat before.dat
[ "$(ls)" = "$(printf 'before.dat\npacked.dat\nsub')" ]
