# COMPRESS=ON sets compression; said twice it is still on.
[ "$(head -c 3 x.vka)" = BZh ]
