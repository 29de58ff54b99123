"$VARKEL" -t x.vka | grep -qx -- '-rw-r----- .* src/a.txt'
"$VARKEL" -t x.vka | grep -qx -- 'drwxr-x--- .* src/sub/'
"$VARKEL" -t x.vka | grep -qx -- '-rw-r--r-- .* src/sub/b.txt'
