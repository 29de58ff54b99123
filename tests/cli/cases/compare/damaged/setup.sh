# Data that does not match its checksum: what differs is said, and the
# damage as --test finds it, on standard error; the run fails.
"$VARKEL" -c --checksum y.vka t > /dev/null
sed -i "s/hello/hellO/" y.vka
