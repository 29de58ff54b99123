"$VARKEL" -cjf - src 2>/dev/null
