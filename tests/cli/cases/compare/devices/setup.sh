# A device of other numbers, a FIFO become a file.
mkdir dv && mknod dv/null c 1 3 && mkfifo dv/f
"$VARKEL" -c y.vka dv > /dev/null
rm dv/null dv/f && mknod dv/null c 1 5 && : > dv/f
touch -h -r y.vka dv/null dv/f
touch -h -d "2020-01-02 03:04:05" dv/null dv/f
