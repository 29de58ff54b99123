# Each entry differs in one way: data of the same size, a file become a
# folder, a second name become a file of its own, a link led elsewhere, a
# time, a mode, a size.
printf "hellO\n" > t/a
rm t/b && mkdir t/b
rm t/h && cp -p t/a t/h
rm t/l && ln -s sub t/l
touch -d "2021-01-01" t/m
chmod 700 t/sub
printf "inner!\n" > t/sub/c
same_time t/a t/h t/l t/sub/c
