# Cut inside the second record.
head -c 40 x.dat > cut && mv cut x.dat
