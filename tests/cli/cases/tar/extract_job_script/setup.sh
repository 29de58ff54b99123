printf 'ADDDIR=src\nPACK=job.vka\n' > pack.vkjob
