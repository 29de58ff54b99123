# The archive lies where its absolute path says, still compressed, and
# came back twice.
set -e
test "$(head -c 2 x.dat)" = BZ
test "$(cat restored/plain.txt)" = plain
test -z "$(ls -A in)$(ls -A out)"
