bash -e same_tree.sh out
