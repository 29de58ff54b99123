# -O writes nothing to the disk: the folder -C names is neither made nor needed.
[ ! -e newdir ]
