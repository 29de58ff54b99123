# The tree tar unpacks one folder less deep, a file of it changed: the
# names are told as stored, the difference under the path compared.
mkdir out
tar -xf x.tar -C out --strip-components=1 2> /dev/null || true
printf 'ONE\n' > out/f1
touch -d '2020-01-02 03:04:05' out/f1
