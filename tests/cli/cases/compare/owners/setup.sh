# Owners are compared as an unpack gives them back: a stored name that
# this machine knows counts before the stored id (root stored under the id
# 7 is still root), a bare id as it is.
mkdir o && printf x > o/named && printf y > o/nameless && chown 4242:4343 o/nameless
"$VARKEL" -c y.vka o > /dev/null
sed -i "s/uid=0 /uid=7 /g; s/gid=0 /gid=7 /g" y.vka
chown 4343:4242 o/nameless
