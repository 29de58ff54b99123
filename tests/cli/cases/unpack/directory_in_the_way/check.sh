# The directories in the way stay; the record after the failures comes back.
set -e
test -d src/f
test -d 'line
feed'
test "$(cat kept.txt)" = 12345
