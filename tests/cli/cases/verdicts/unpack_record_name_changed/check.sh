# What was read is kept, under the name read: the error line says it is damaged.
set -e
test "$(cat src/a/bin)" = abcdef
