# The archive stays plain and the file came back.
set -e
test "$(head -c 2 x.dat)" = VK
test "$(cat restored/src/plain.txt)" = plain
