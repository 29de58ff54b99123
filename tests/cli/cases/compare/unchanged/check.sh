find t x.vka -printf "%p %y %m %T@ %C@\n" | sort | diff ../before -
