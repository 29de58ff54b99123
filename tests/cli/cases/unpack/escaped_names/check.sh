# The files themselves keep their names byte for byte.
[ "$(cat "t$(printf '\033')]0;title$(printf '\007')")" = drive ] && [ "$(cat last.txt)" = last ]
