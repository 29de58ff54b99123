ARCHIVE=a.vka compressed_by xz -c
