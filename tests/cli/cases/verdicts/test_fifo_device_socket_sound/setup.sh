# A FIFO, an empty file and an empty folder are stored as they should be.
mkdir -p t/empty && mkfifo t/p && : > t/nothing
"$VARKEL" -c f.vka t > /dev/null
