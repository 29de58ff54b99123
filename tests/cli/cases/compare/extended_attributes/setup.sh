# Extended attributes and ACLs are compared by name and value, each in
# words of their own.
mkdir e && printf x > e/f && printf y > e/g
setfattr -n user.note -v one e/f
setfacl -m u:4242:r e/g
"$VARKEL" -c y.vka e > /dev/null
setfattr -n user.note -v two e/f
setfacl -m u:4343:r e/g
