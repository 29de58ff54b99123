diff -r --no-dereference orig . -x orig
