# The compressed archive, streamed into the tool as it was written, holds
# byte for byte the plain archive of the same list: the failing source cut
# back out, every checksum written in.
[ "$(head -c 2 x.vkz)" = BZ ]
bzip2 -dc x.vkz | cmp - x.vka
