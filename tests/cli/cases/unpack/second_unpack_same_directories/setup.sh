# Two archives in "in", packed by the program itself.
two_archives_in
