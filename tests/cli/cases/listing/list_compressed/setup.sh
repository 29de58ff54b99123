bzip2 x.dat && mv x.dat.bz2 x.dat
