# Member names choose what is compared; a name that chose nothing is told,
# and fails the run.
printf "HELLO\n" > t/a
printf "INNER\n" > t/sub/c
same_time t/a t/sub/c
