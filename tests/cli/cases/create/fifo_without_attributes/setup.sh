mkfifo p  # named on the command line: no data to pack without attributes
