"$VARKEL" -cj - src
