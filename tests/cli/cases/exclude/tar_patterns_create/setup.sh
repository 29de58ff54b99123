source "$CASE_DIR/../tar_table.sh"
make_pattern_tree
