# Two folders taken off, the count given as the next word.
bash same_tree_as_tar.sh out --strip-components=2
