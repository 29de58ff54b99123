printf 'data' > a.txt
