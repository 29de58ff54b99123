# An archive whose bytes cannot be read (the program's own memory at
# address 0 answers EIO) is no archive cut short: nothing is made.
[ -z "$(ls -A)" ]
