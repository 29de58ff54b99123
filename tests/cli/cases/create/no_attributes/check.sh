"$VARKEL" -tv x.vka > listed
grep -qx -- '- -/- *5 - - src/a.txt' listed
grep -qx -- '- -/- *5 - - src/lnk' listed
