# The link is not followed: what it leads to keeps the mode it was made with.
test -L out/d
test "$(stat -c %a out/moved)" != 700
