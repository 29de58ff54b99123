# Nothing was written to disk.
test "$(ls -A)" = src
