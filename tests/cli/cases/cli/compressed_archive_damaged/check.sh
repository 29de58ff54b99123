# Nothing was unpacked, and the archive is as it was.
cmp packed.dat before.dat
[ "$(ls)" = "$(printf 'before.dat\npacked.dat')" ]
