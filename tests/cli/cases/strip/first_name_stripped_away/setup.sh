# d/hl is a second name of top, which has nothing left once one folder
# is taken off: the second name cannot be made.
mkdir -p s/d
printf 'top\n' > s/top
ln s/top s/d/hl
(cd s && "$VARKEL" -c ../y.vka top d > /dev/null)
