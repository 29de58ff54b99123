"$VARKEL" -c --zstd - src
