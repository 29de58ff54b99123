test "$(cat out/z)" = z
