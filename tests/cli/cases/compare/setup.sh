# Every case of the group compares the disk with x.vka, packed with its
# attributes from the folder t: a file and a second name of it, files,
# a link, a FIFO, a folder and a file in it, all of one time.
mkdir -p t/sub
printf 'hello\n' > t/a
ln t/a t/h
printf 'bee\n' > t/b
printf 'mem\n' > t/m
ln -s a t/l
mkfifo t/p
printf 'inner\n' > t/sub/c
touch -h -d '2020-01-02 03:04:05' t/a t/b t/m t/l t/p t/sub/c t/sub t
"$VARKEL" -c x.vka t > /dev/null

# same_time NAME...: gives a changed entry back the time it was packed
# with, so that only the change made differs.
same_time() { touch -h -d '2020-01-02 03:04:05' "$@"; }
