[ -z "$(ls -A out)" ]
