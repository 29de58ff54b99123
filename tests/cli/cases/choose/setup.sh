# Makes x.vka in the current folder: an archive packed by the program
# ($VARKEL) of top.txt, docs\a.txt, docs\sub\b.txt, src\m.c and src\m.o.
tree_archive() {
    mkdir -p t/docs/sub t/src
    printf top > t/top.txt && printf a > t/docs/a.txt && printf bb > t/docs/sub/b.txt
    printf 'int m;' > t/src/m.c && printf obj > t/src/m.o
    printf "CHDIR_IN=t\nADDDIR=t\nPACK=x.vka\n" > pack.vkjob
    "$VARKEL" pack.vkjob > /dev/null
    rm -r t pack.vkjob
}

# Makes x.vka of records with exact names: a top-level file named `g\h`, a
# file `l\m` in folder k, beside k/l/n of the program form alone.
exact_name_archive() {
    source "$CASE_DIR/../../../archive_bytes.sh"
    { archive_header 4
      record 'g\h@g\h' 'exact g\h'
      record 'k\l\m@k/l\m' 'exact k/l\m'
      record 'k\l\n' 'program k\l\n'
      record 'top.txt' 'top'
    } > x.vka
}
