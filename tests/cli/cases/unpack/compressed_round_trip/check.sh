diff -r src restored
# UNPACK with COMPRESS=ON leaves the archive decompressed in its place.
[ "$(head -c 2 x.dat)" = VK ]
