# A character and a block device, made here, then a file of an owner whose
# ids are long and have no names, then a file and a device after it: tar -tv
# shows a device's numbers in the size column, and widens the column of
# owner and size for the long owner's line and every line after it.
mkdir dev
mknod dev/a-null c 1 3
mknod dev/b-loop b 7 200
printf x > dev/c-far && chown 4000000000:4000000000 dev/c-far
printf yy > dev/d-near
mknod dev/e-tty c 5 0
touch -h -d '2020-01-02 03:04:05' dev/* dev
"$VARKEL" -c d.vka dev > /dev/null
