# UNPACK with COMPRESS=ON reads the archive and leaves it as it was.
[ "$(head -c 2 x.dat)" = BZ ]
