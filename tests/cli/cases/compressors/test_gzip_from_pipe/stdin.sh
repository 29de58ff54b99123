"$VARKEL" -c -z - src
