diff -r --no-dereference src out/src
