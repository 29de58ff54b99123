# An archive named with an escape sequence: standard error and the progress
# line of the compression, on a terminal, show it escaped, as --list shows
# names; the job's own lines keep the name as it is.
"$VARKEL" -cj $'e\e[2Jw.vka' src > /dev/null 2> err.txt
[ ! -s err.txt ]
# script runs the command with $SHELL: bash, which reads what %q quotes.
SHELL=/bin/bash script -qec "$(printf '%q ' "$VARKEL" -cj $'f\e[2Jw.vka' src)" /dev/null \
    < /dev/null > tty.txt
grep -aF 'varkel: compressing f\033[2Jw.vka: ' tty.txt
! grep -aF "compressing f"$'\e' tty.txt
