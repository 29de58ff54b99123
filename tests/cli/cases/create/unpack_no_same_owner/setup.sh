# Root unpacking with --no-same-owner: every entry root's, no set-ID bit.
make_owned_tree
