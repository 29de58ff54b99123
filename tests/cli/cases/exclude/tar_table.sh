# The tree p and the patterns of --exclude that the tar_* cases of this group
# run, each with what tar keeps of p: these are tar's own results on this
# tree (`tar -cf x.tar --exclude=PATTERN p; tar -tf x.tar`, sorted), and
# every course of varkel must keep the same. Sourced by their setup.sh and
# check.sh.

# p holds a folder a, a file named a deeper down, a folder a again below
# q/p, and .o files at two depths.
make_pattern_tree() {
    mkdir -p p/a p/q/p/a p/q/a.d
    printf 1 > p/a/x.o && printf 2 > p/a/y.txt && printf 3 > p/b.o && printf 4 > p/c.txt
    printf 5 > p/q/a && printf 6 > p/q/z.o && printf 7 > p/q/p/a/w.txt && printf 8 > p/q/a.d/v
    find p -exec touch -h -d '2020-01-02 03:04:05' {} +
}

# PATTERN|what is kept. "./p/a" and the patterns ending in '/' match no
# stored path, so they leave out nothing.
pattern_table() {
    cat <<'TABLE'
p/a|p/ p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/z.o
a|p/ p/b.o p/c.txt p/q/ p/q/a.d/ p/q/a.d/v p/q/p/ p/q/z.o
*.o|p/ p/a/ p/a/y.txt p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/p/a/w.txt
p/*.o|p/ p/a/ p/a/y.txt p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/p/a/w.txt
./p/a|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/p/a/w.txt p/q/z.o
p/|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/p/a/w.txt p/q/z.o
p/a/|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/p/a/w.txt p/q/z.o
p/a/*|p/ p/a/ p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/z.o
p|
q/p|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/z.o
*/a|p/ p/b.o p/c.txt p/q/ p/q/a.d/ p/q/a.d/v p/q/p/ p/q/z.o
?/a|p/ p/b.o p/c.txt p/q/ p/q/a.d/ p/q/a.d/v p/q/p/ p/q/z.o
p/[ab]*|p/ p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/z.o
w.txt|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/z.o
p/q/p/a/w.txt|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/z.o
*|
P/A|p/ p/a/ p/a/x.o p/a/y.txt p/b.o p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/ p/q/p/a/ p/q/p/a/w.txt p/q/z.o
TABLE
}

# The names a listing of varkel shows, sorted on one line.
listed_names() {
    LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# What lies below a folder, as tar lists it (a folder with a '/' after it),
# sorted on one line.
found_names() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) |
        LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# check_table KEPT_BY: runs each row's pattern through the shell function
# KEPT_BY PATTERN, which prints what varkel kept, and compares it with the
# row; where tar is installed, tar's own result too. Every row is run; a
# row that differs is named.
check_table() {
    local kept_by="$1" pattern kept actual failed=0
    while IFS='|' read -r pattern kept; do
        actual="$("$kept_by" "$pattern")"
        if [ "$actual" != "$kept" ]; then
            printf 'varkel, --exclude=%s:\n  expected: %s\n  actual:   %s\n' "$pattern" "$kept" "$actual"
            failed=1
        fi
        if command -v tar > /dev/null; then
            rm -f tar-row.tar
            tar -cf tar-row.tar --exclude="$pattern" p
            actual="$(tar -tf tar-row.tar | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
            if [ "$actual" != "$kept" ]; then
                printf 'tar, --exclude=%s: %s\n' "$pattern" "$actual"
                failed=1
            fi
        fi
    done < <(pattern_table)
    rm -f tar-row.tar
    return "$failed"
}
