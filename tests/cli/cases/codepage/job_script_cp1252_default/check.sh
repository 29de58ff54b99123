[ "$("$VARKEL" --list cp.vka 2>/dev/null)" = "$(printf '           1  Données/f.txt\n1 file, 1 byte')" ]
