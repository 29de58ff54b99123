archive_1252; mkdir out
