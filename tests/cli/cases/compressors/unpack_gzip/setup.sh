ARCHIVE=a.vka compressed_by gzip -c
