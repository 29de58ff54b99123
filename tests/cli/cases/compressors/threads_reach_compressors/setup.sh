# Compressors that write down how they were started, then do their work:
# xz, zstd and pigz found on PATH first, and a copy of the program with a
# bzip2 tool beside it that writes down the thread count it was given.
mkdir fake
for name in xz zstd pigz; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/started"\nexec /usr/bin/%s "$@"\n' \
        "$name" "$PWD" "$name" > "fake/$name"
    chmod +x "fake/$name"
done
mkdir copy
cp "$VARKEL" copy/varkel
printf '#!/bin/sh\necho "tool ${VARKEL_THREADS-none} $*" >> "%s/started"\nexec "%s" "$@"\n' \
    "$PWD" "$BUILD_DIR/bzip2-102-x86-win32.exe" > copy/bzip2-102-x86-win32.exe
chmod +x copy/bzip2-102-x86-win32.exe
printf 'THREADS=2\nCOMPRESS=ON\nADDDIR=src\nPACK=job.vka\nCOMPRESS=OFF\nUNPACK=job.vka\n' > job.vkjob
