"$VARKEL" --names=raw -t raw.vka | grep -q "f.txt"
