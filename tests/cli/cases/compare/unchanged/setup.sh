# A tree as it was packed: nothing differs, nothing is said, nothing is
# written (the tree and the archive keep their times, the change times too).
find t x.vka -printf "%p %y %m %T@ %C@\n" | sort > ../before
