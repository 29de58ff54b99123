"$VARKEL" -tv x.vka | grep -qx -- '-rw-r----- .* src/a.txt'
"$VARKEL" -tv x.vka | grep -qx -- 'drwxr-x--- .* src/sub/'
"$VARKEL" -tv x.vka | grep -qx -- '-rw-r--r-- .* src/sub/b.txt'
