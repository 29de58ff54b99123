# The job goes on in the code page it had.
[ "$(cat 'café/résumé.txt')" = one ]
