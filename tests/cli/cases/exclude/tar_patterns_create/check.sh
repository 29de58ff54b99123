# -c leaves out what tar -c leaves out, for every pattern of the table; the
# run above left out p/a, its copy below q/p and every .o file below p.
source "$CASE_DIR/../tar_table.sh"
[ "$("$VARKEL" -t x.vka | listed_names)" = 'p/ p/c.txt p/q/ p/q/a p/q/a.d/ p/q/a.d/v p/q/p/' ]
kept_by_create() {
    rm -f row.vka
    "$VARKEL" -c row.vka --exclude="$1" p > /dev/null 2>&1
    "$VARKEL" -t row.vka | listed_names
}
check_table kept_by_create
