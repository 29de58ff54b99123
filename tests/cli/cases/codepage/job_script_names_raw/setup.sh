# NAMES=RAW first keeps the script's bytes: a Latin-1 folder name on disk.
mkdir "$(printf 'Donn\xe9es')"
printf x > "$(printf 'Donn\xe9es')/f.txt"
printf 'NAMES=RAW\nADDDIR=Donn\xe9es\nPACK=raw.vka\n' > raw.vkjob
