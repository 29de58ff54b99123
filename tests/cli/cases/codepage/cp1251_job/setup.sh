archive_1251; printf "NAMES=CP1251\nCHDIR_OUT=out\nUNPACK=old1251.vka\nNAMES=RAW\nCHDIR_OUT=raw\nUNPACK=old1251.vka\n" > job.vkjob
