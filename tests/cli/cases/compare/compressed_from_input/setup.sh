# A bzip2-compressed archive read from standard input, as --test reads it.
"$VARKEL" -cj z.vka t > /dev/null
printf "hellO\n" > t/a
same_time t/a
