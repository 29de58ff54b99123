diff -r --no-dereference src out/src
test "$(cd src && find . -printf '%p %m %T@\n' | sort)" = "$(cd out/src && find . -printf '%p %m %T@\n' | sort)"
