# The same lines as tar -tv of the same folder, where tar is installed.
if command -v tar > /dev/null; then
    tar --sort=name -cf d.tar dev
    diff <(tar -tvf d.tar) <("$VARKEL" -tv d.vka)
fi
