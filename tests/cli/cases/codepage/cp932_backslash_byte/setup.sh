archive_932; mkdir out
