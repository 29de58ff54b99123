test "$(cd out/owned && find . -printf '%p %M %u %g\n' | sort)" = ". drwxr-xr-x root root
./fifo prw-r----- root root
./nameless -rw-r--r-- root root
./setgid -rwx--x--- root root
./setuid -rwxr-xr-x root root
./theirs -rw-r--r-- root root"
