# x/a and y/a both become a: the unpack keeps the last, and says so.
mkdir -p s/x s/y
printf 'x\n' > s/x/a
printf 'y\n' > s/y/a
(cd s && "$VARKEL" -c ../z.vka x y > /dev/null)
