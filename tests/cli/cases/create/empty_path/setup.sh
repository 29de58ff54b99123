printf top > top.txt  # what the current folder holds beside src
