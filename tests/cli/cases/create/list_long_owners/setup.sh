# The long listing shows each owner by name where the archive holds one,
# else by id, and the set-ID bits and the FIFO in the mode.
make_owned_tree
