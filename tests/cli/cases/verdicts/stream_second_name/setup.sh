# A file of two names.
mkdir -p src/a src/b && echo linked > src/a/first && ln src/a/first src/b/second
"$VARKEL" -c y.vka src > /dev/null
