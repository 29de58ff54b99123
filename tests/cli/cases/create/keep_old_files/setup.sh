"$VARKEL" -c x.vka src > /dev/null
printf changed > src/a.txt
rm src/sub/b.txt
