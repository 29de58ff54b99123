# NAMES= after another command changes names only: the script is read in CP1252.
printf 'PRINT=start\nNAMES=CP1251\nPRINT=\xcf\xf0\xe8\xe2\xe5\xf2\n' > late.vkjob
