# The archive through a pipe that stalls once d is made.
head -c 2000 a.vka
sleep 1
mv out/d out/moved
ln -s moved out/d
tail -c +2001 a.vka
