test "$(cat o/src/f)" = once
