[ "$(cat 'out/表/テスト.txt')" = test ]
[ "$(find out -type f | wc -l)" = 1 ]
