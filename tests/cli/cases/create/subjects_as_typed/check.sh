# Standard error names every path as it was typed, '/' between folders,
# whatever form the job's lines on standard output give it. With
# --one-file-system, a folder on another file system is named so too, where
# this machine mounts one below /dev.
if mountpoint -q /dev/pts || mountpoint -q /dev/shm; then
    "$VARKEL" -c --one-file-system dev.vka /dev > /dev/null 2> dev.err || true
    grep -E '^varkel: /dev/(pts|shm): not entered: on another file system$' dev.err
    ! grep -F '\dev' dev.err
fi
