[ "$(cat out/$'caf\xe9'/$'r\xe9sum\xe9.txt')" = one ]
[ "$(cat out/$'odd\x81.txt')" = three ]
