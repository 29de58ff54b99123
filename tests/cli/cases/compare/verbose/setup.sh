# -v: each name as --list shows it, as it is compared, before what differs.
touch -d "2021-01-01" t/m
