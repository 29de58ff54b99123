# The file that was there stays as it was; the one missing comes back.
test "$(cat src/a.txt)" = changed
test "$(cat src/sub/b.txt)" = beta
