archive_1252; printf "NAMES=NO-SUCH-PAGE\nUNPACK=old1252.vka\n" > job.vkjob
