# The file the link leads to holds the new archive; the link stays.
[ -L lnk.vka ] && [ "$(readlink lnk.vka)" = real.vka ]
"$VARKEL" -t real.vka | grep -qx 'src/a.txt'
