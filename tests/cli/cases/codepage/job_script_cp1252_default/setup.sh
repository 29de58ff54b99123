# A job script typed on Windows, in Windows-1252 with CR LF line ends,
# naming a folder whose Linux name is UTF-8; no --names: CP1252 is read.
mkdir -p Données
printf x > Données/f.txt
printf 'ADDDIR=Donn\xe9es\r\nPACK=cp.vka\r\n' > cp.vkjob
