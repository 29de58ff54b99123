test -f "trail.vka "
test ! -e trail.vka
