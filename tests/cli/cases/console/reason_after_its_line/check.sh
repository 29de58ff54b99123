# Both streams on one pipe, where standard output is fully buffered: each
# reason still follows the error line it explains, as on the terminal.
rm -f x.dat
"$VARKEL" job.vkjob 2>&1 | cat >both.txt || true
tr -d '\r' <"$CASE_DIR/stdout.exp" | cmp - both.txt
