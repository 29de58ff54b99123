# `g` names no record: `g\h` is one name, not g/h.
[ ! -e o/g ] && [ ! -e 'o/g\h' ]
