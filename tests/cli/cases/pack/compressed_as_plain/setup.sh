# A file, a source that fails when read, and 300000 random bytes (more than
# the writer's buffer).
echo a > a.txt && head -c 300000 /dev/urandom > big.bin
