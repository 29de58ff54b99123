#!/usr/bin/env bash
# Installs what is missing for the program alone (scripts/setup.sh program:
# the compiler, cmake, ninja and bzip2, not the test and packaging tools),
# builds Varkel into "build" (or $VARKEL_BUILD_DIR) and runs it on the example
# jobs, in a copy of examples/ made afresh in the scratch folder
# BUILD_DIR/example-run, so that the repository stays as it is. A build
# folder configured here first builds the program without its tests;
# scripts/test.sh turns them on. One configured already is built as it is.
#   scripts/run-example.sh [VARKEL_ARGUMENTS...]
# Without arguments the program runs script.txt, its default job; with
# arguments it is started with them instead (for example pack.vkjob or
# unpack.vkjob, the other examples).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VARKEL_BUILD_DIR:-build}"
case "$build_dir" in
    /*) ;;
    *) build_dir="$root/$build_dir" ;;
esac
bash "$root/scripts/setup.sh" program
configure=()
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    configure=(-G Ninja -DVARKEL_TESTS=OFF)
fi
cmake -S "$root" -B "$build_dir" "${configure[@]}"
cmake --build "$build_dir" --parallel "$(nproc)"

scratch="$build_dir/example-run"
rm -rf "$scratch"
cp -R "$root/examples" "$scratch"
# The examples write only into this folder, which they never make.
mkdir "$scratch/varkel-example-out"

cd "$scratch"
echo "Running varkel${*:+ $*} in $scratch, a copy of examples/:"
status=0
"$build_dir/varkel" "$@" </dev/null || status=$?
echo
echo "varkel exited with status $status; what it made is in $scratch/varkel-example-out."
exit "$status"
