# The same archive unpacks whole.
mkdir -p t/empty && mkfifo t/p && : > t/nothing
"$VARKEL" -c f.vka t > /dev/null
