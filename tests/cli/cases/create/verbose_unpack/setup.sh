"$VARKEL" -c x.vka src > /dev/null
