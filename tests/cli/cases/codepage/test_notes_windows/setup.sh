# An archive packed on Linux without a code page: --test tells what the
# Windows program could not create of it.
mkdir -p src
printf a > src/Makefile
printf b > src/makefile
printf c > 'src/what?'
printf d > src/nul
"$VARKEL" --no-attributes -c x.vka src > /dev/null
