[ "$("$VARKEL" --list x.vka 2>/dev/null)" = "Données/f.txt" ]
