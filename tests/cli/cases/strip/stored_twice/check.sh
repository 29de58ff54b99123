[ "$(cat out/a)" = y ]
