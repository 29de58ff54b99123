# While the unpack waits in the pipe, another program takes the file it
# made as a, under the name z, as a run beside it may when the kernel gives
# a freed inode to a file of its own: z holds a file this unpack made, but
# not under that name, so it is no path stored twice.
head -c 2000 x.vka
sleep 1
ln out/a out/z
rm out/a
tail -c +2001 x.vka
