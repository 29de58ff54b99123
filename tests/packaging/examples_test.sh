#!/usr/bin/env bash
# Runs every shipped example job from a copy of the examples folder in an
# empty directory, as a user who copied them from /usr/share/doc/varkel would,
# with the varkel found on PATH: each must exit 0 and leave what it says.
# Each runs twice, as a job run again the next night would.
#   examples_test.sh EXAMPLES_DIR       the installed examples, varkel on PATH
#   examples_test.sh --install BUILD_DIR
# The second form first installs the build into a scratch prefix (cmake
# --install) and takes the program and the examples from there.
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$1" = --install ]; then
    cmake --install "$(realpath "$2")" --prefix "$work/prefix" >/dev/null
    export PATH="$work/prefix/bin:$PATH"
    examples="$work/prefix/share/doc/varkel/examples"
else
    examples=$(realpath "$1")
fi

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Runs varkel with the arguments in a fresh copy ($work/<name>), twice.
run_in_fresh_copy() {
    local name="$1"
    shift
    cp -R "$examples" "$work/$name"
    local round status
    for round in first second; do
        status=0
        (cd "$work/$name" && varkel "$@" </dev/null >"$work/$name.$round.log" 2>&1) || status=$?
        sed '$a\' "$work/$name.$round.log"   # the last line may lack its line break
        [ "$status" -eq 0 ] || fail "varkel $* exited with $status in the $round run"
        ! grep -q 'Error' "$work/$name.$round.log" || fail "varkel $* reported an error"
    done
}

echo "== varkel (script.txt)"
run_in_fresh_copy default
varkel --test "$work/default/jobs-flat.vka" | tail -n 1 | grep -qx 'ok: 3 files, [0-9]* bytes' \
    || fail "jobs-flat.vka does not hold the three job files"

echo "== varkel pack.vkjob"
run_in_fresh_copy pack pack.vkjob
[ "$(head -c 3 "$work/pack/jobs.vka")" = BZh ] || fail "jobs.vka is not compressed"
varkel --test "$work/pack/jobs.vka" | tail -n 1 | grep -qx 'ok: 3 files, [0-9]* bytes' \
    || fail "jobs.vka does not hold the three job files"

echo "== varkel unpack.vkjob"
run_in_fresh_copy unpack unpack.vkjob
for job in script.txt pack.vkjob unpack.vkjob; do
    cmp "$examples/$job" "$work/unpack/restored/$job" || fail "restored/$job differs"
done

echo "every example runs from a copy in an empty folder"
