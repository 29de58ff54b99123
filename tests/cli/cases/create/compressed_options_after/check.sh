bzip2 -t x.vka
! "$VARKEL" -t x.vka | grep -q skip.log
rm src/skip.log
touch -d '2020-01-02 03:04:05' src
source same_as_src.sh
