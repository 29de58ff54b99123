# Unpacking leaves out what tar leaves out, for every pattern of the table.
source "$CASE_DIR/../tar_table.sh"
[ "$(found_names out)" = 'p/ p/b.o p/c.txt p/q/ p/q/a.d/ p/q/a.d/v p/q/p/ p/q/z.o' ]
make_pattern_tree  # for tar's own rows
kept_by_unpack() {
    rm -rf row
    "$VARKEL" -C row --exclude="$1" full.vka > /dev/null 2>&1 || true
    found_names row
}
check_table kept_by_unpack
