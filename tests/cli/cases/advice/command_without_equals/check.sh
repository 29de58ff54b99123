# None of the lines packed anything.
test ! -e m.vka
