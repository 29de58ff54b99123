bzip2 -t b.vka
mkdir out && (cd out && "$VARKEL" ../b.vka > /dev/null)
bash -e same_tree.sh out
