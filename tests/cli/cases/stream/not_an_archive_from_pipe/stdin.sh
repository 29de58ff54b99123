printf "just text\n"
