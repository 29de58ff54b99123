# -d is a mode of its own.
