[ "$("$VARKEL" --list cp.vka 2>/dev/null)" = "Données/f.txt" ]
