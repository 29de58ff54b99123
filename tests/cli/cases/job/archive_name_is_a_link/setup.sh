# The archive's name holds a link to the archive of last time.
mkdir src
printf new > src/a.txt
printf old > real.vka
ln -s real.vka lnk.vka
printf 'ADDDIR=src\nPACK=lnk.vka\n' > job.vkjob
