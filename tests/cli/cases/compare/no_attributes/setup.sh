# An archive packed without attributes holds names and data alone: a mode
# or a time is not compared, the data is, and a link it packed as the file
# it led to is a file on the disk no longer.
"$VARKEL" -c --no-attributes n.vka t > /dev/null
chmod 600 t/a
touch -d "2021-01-01" t/m
printf "innER\n" > t/sub/c
