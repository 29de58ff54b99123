# The archive name is the output directory's name and the archive's run
# together ("outx.dat"), taken relative to the working directory, which CHDIR
# made "out".
[ -f out/outx.dat ]
[ ! -e outx.dat ]
[ ! -e out/x.dat ]
