# What is no longer there is told on standard error, and the run fails:
# a file, and a folder with the file in it.
rm t/l
rm -r t/sub
