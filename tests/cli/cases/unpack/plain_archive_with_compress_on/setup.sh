# A plain archive unpacked by a job that has COMPRESS=ON: its first bytes
# say it is not compressed, so it is read as it is, and a person is told.
mkdir -p src
printf 'plain' > src/plain.txt
cat > job.vkjob <<JOB
ADDDIR=src
PACK=x.dat
COMPRESS=ON
CHDIR_OUT=restored
UNPACK=x.dat
JOB
