# An archive whose name starts like an option, named without "--": it is
# unpacked as it always was, and no advice is given.
printf alpha > a.txt
printf 'ADDFILE=a.txt,restored.txt\nPACK=--old.vka\n' > pack.vkjob
"$VARKEL" pack.vkjob > /dev/null
rm a.txt pack.vkjob
