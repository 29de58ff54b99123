# Every case of the group starts from the folder src, with modes and times
# of its own, and a.vka, an archive of it, as tar's hands would make and
# read them.
mkdir -p src/sub
printf alpha > src/a.txt
printf beta > src/sub/b.txt
printf log > src/skip.log
chmod 640 src/a.txt
chmod 750 src/sub
touch -h -d '2020-01-02 03:04:05' src/a.txt src/sub/b.txt src/skip.log src/sub src
"$VARKEL" -c a.vka src > /dev/null

# same_tree.sh DIR, for the checks: DIR/src is src, contents, modes and times.
cat > same_tree.sh <<'CHECK'
diff -r src "$1/src"
test "$(cd src && find . -printf '%p %m %T@ %y\n' | sort)" = \
     "$(cd "$1/src" && find . -printf '%p %m %T@ %y\n' | sort)"
CHECK
