"$VARKEL" -c - src
