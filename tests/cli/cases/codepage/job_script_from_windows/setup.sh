# A job script typed on Windows, in Windows-1252, naming a folder whose
# Linux name is UTF-8.
mkdir -p Données
printf x > Données/f.txt
printf 'ADDDIR=Donn\xe9es\r\nPACK=x.vka\r\n' > job.vkjob
