# Exact bytes back, in whatever code page names would be read.
mkdir out
"$VARKEL" --names=CP1251 -C out x.vka > /dev/null
diff -r src out/src
