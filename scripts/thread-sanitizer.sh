#!/usr/bin/env bash
# Builds Varkel with ThreadSanitizer and runs the tests that start threads.
#   scripts/thread-sanitizer.sh [BUILD_DIR]
# BUILD_DIR defaults to build-tsan in the repository. The tests: the helper
# threads' own, the copies (the second half of a large one runs on a
# helper), the listings and walks (a large listing is looked at in two
# halves), the files opened ahead and the writer and reader (every pack
# opens its sources on a helper), every command-line case and the
# reliability suite but its heavy tests, which run the real program. A
# race, or any other report of the sanitizer, fails the test it shows in.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-build-tsan}"
case "$build_dir" in
    /*) ;;
    *) build_dir="$root/$build_dir" ;;
esac

bash "$root/scripts/build.sh" "$build_dir" -DVARKEL_TESTS=ON -DVARKEL_SANITIZE_THREAD=ON

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
threads='^(HelperThread|FileCopyTest|ReadAheadFile|FileOpener|FilesAhead|WorkerPool|DirectoryListing|DirWalkerTest|ArchiveWriterTest|ArchiveReaderTest)\.'
threads+='|^cli/|^reliability/'
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error \
    --parallel "$(nproc)" -R "$threads" -LE reliability-heavy
