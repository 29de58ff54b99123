# Two compressed archives in "in", packed by the program itself.
two_archives_in COMPRESS=ON
