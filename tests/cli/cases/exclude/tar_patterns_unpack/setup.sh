source "$CASE_DIR/../tar_table.sh"
make_pattern_tree
"$VARKEL" -c full.vka p > /dev/null
rm -r p
