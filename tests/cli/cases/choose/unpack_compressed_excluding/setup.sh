tree_archive
bzip2 -z x.vka && mv x.vka.bz2 x.vka
