"$VARKEL" -cj - -C orig .
