# Every case of the group reads x.vka and its peer x.tar, packed from the
# folder src alike: a file at the top, files one, two and three folders
# down, a second name of a file a folder below its first, and a symbolic
# link whose target climbs one folder. All of one time.
mkdir -p src/a/b/c
printf 'top\n' > src/top
printf 'one\n' > src/a/f1
printf 'two\n' > src/a/b/f2
printf 'three\n' > src/a/b/c/f3
ln src/a/b/f2 src/a/b/c/hl
ln -s ../f1 src/a/b/sl
touch -h -d '2020-01-02 03:04:05' src/top src/a/f1 src/a/b/f2 src/a/b/c/f3 src/a/b/sl \
    src/a/b/c src/a/b src/a
(cd src && "$VARKEL" -c ../x.vka top a > /dev/null && tar -cf ../x.tar top a)

# bash same_tree_as_tar.sh DIR TAR_OPTION... (for check.sh): DIR holds
# what tar -x with those options makes of x.tar in the folder peer: the
# same names, kinds, link counts, link targets, modes and data.
cat > same_tree_as_tar.sh <<'CHECK'
set -e
made=$1
shift
mkdir peer
tar -xf x.tar -C peer "$@" 2> /dev/null || true
diff <(cd "$made" && find . -printf '%y %n %m %p -> %l\n' | sort) \
    <(cd peer && find . -printf '%y %n %m %p -> %l\n' | sort)
diff -r --no-dereference "$made" peer
CHECK
