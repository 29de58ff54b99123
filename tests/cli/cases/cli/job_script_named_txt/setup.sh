# A job script under a name that is no job script's: it is opened as an
# archive, refused, and a person is told what it looks like.
printf 'ADDDIR=src\nPACK=x.dat\n' > job.txt
