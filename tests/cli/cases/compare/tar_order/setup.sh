# What tar says of one file that differs in everything, in its order:
# mode, owner, group and time, then the size (the data is then not read).
chmod 600 t/m
chown 4242:4343 t/m
printf "memory\n" > t/m
