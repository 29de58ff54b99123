# One folder taken off: the link keeps its target, the second name its
# first name, taken off alike.
bash same_tree_as_tar.sh out --strip-components=1
