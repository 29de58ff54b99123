"$VARKEL" -c -J - src
