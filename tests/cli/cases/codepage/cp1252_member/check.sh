[ "$(cat 'out/café/résumé.txt')" = one ]
[ "$(find out -type f | wc -l)" = 1 ]
