# -x restored src over itself: the same tree, every file written again.
bash -e same_tree.sh .
