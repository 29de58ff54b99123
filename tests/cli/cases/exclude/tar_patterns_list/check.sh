# -t leaves out what tar -t leaves out, for every pattern of the table.
source "$CASE_DIR/../tar_table.sh"
make_pattern_tree  # for tar's own rows
kept_by_list() {
    "$VARKEL" -t --exclude="$1" full.vka 2> /dev/null | listed_names
}
check_table kept_by_list
