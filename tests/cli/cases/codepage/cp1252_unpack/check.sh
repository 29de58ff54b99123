# Names come back as UTF-8; the undefined byte stays as %81.
[ "$(cat 'café/résumé.txt')" = one ]
[ "$(cat 'Ünïcödé.txt')" = two ]
[ "$(cat 'odd%81.txt')" = three ]
