# --exclude compares what member choice compares: `g` leaves `g\h` in.
[ "$(cat 'o/g\h')" = 'exact g\h' ] && [ "$(cat 'o/k/l\m')" = 'exact k/l\m' ] && [ ! -e o/k/l/n ]
