# Every case of the group starts from the folder src, with modes and times
# of its own, so that an archive of it is the same bytes on every run.
mkdir -p src/sub
printf alpha > src/a.txt
printf beta > src/sub/b.txt
chmod 640 src/a.txt
chmod 750 src/sub
chmod 755 src
chmod 644 src/sub/b.txt
touch -h -d '2020-01-02 03:04:05' src/a.txt src/sub/b.txt src/sub src
