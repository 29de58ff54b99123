# A Linux tree of Latin-1 names, which are not UTF-8.
mkdir -p src/$'caf\xe9'
printf one > src/$'caf\xe9'/$'r\xe9sum\xe9.txt'
printf two > src/$'\xdcber'
touch -d '2020-01-02 03:04:05' src/$'caf\xe9'/$'r\xe9sum\xe9.txt' src/$'\xdcber' src/$'caf\xe9' src
