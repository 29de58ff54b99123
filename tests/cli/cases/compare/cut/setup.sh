# An archive that ends inside a file: the damage as --test finds it.
cp x.vka y.vka
truncate -s -3 y.vka
