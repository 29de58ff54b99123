# Every case of the group starts from the folder src: files, a folder, a
# link, a file the exclusions leave out, modes and times of their own.
mkdir -p src/sub
printf alpha > src/a.txt
printf beta > src/sub/b.txt
printf log > src/skip.log
ln -s a.txt src/lnk
chmod 640 src/a.txt
chmod 750 src/sub
touch -h -d '2020-01-02 03:04:05' src/a.txt src/sub/b.txt src/skip.log src/lnk src/sub src

# same_as_src.sh, for the checks: unpacks x.vka into out and compares it
# with src (contents, links, modes and times).
cat > same_as_src.sh <<'CHECK'
mkdir out
"$VARKEL" -C out x.vka > /dev/null
diff -r --no-dereference src out/src
test "$(cd src && find . -printf '%p %m %T@ %y\n' | sort)" = \
     "$(cd out/src && find . -printf '%p %m %T@ %y\n' | sort)"
CHECK

# make_owned_tree: the folder owned, whose entries belong to a named user
# and group, to bare ids this machine has no names for, and to root with
# set-ID bits, beside a FIFO; packed into y.vka.
make_owned_tree() {
    mkdir owned
    printf x > owned/theirs && chown nobody:nogroup owned/theirs
    printf y > owned/nameless && chown 4242:4343 owned/nameless
    printf z > owned/setuid && chmod 4755 owned/setuid
    printf w > owned/setgid && chown root:nogroup owned/setgid && chmod 2710 owned/setgid
    mkfifo -m 640 owned/fifo
    touch -h -d '2020-01-02 03:04:05' owned/* owned
    "$VARKEL" -c y.vka owned > /dev/null
}
