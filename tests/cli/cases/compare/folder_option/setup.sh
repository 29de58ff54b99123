# -C DIR: the files beneath DIR are compared, those here are not.
mkdir out
"$VARKEL" -C out x.vka > /dev/null
printf "MEM\n" > out/t/m
touch -r t/m out/t/m
printf "changed here\n" > t/a
