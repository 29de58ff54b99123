source same_as_src.sh
