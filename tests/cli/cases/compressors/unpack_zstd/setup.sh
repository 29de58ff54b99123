ARCHIVE=a.vka compressed_by zstd -q -c
