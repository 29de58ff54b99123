#!/usr/bin/env bash
# Runs every shipped example job from a copy of the examples folder in an
# empty directory, as a user who copied them from /usr/share/doc/varkel would
# and then made the folder varkel-example-out the examples write into, with
# the varkel found on PATH: each must exit 0 and leave what it says. Each
# runs twice, as a job run again the next night would. Then each runs in a
# copy of the examples folder as installed, without varkel-example-out, as
# from /usr/share/doc/varkel/examples: it must fail and write nothing there.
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

# Runs varkel with the arguments in a fresh copy ($work/<name>) where
# varkel-example-out was made, twice.
run_in_fresh_copy() {
    local name="$1"
    shift
    cp -R "$examples" "$work/$name"
    mkdir "$work/$name/varkel-example-out"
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
varkel --test -v "$work/default/varkel-example-out/jobs-flat.vka" | tail -n 1 | grep -qx 'ok: 3 files, [0-9]* bytes' \
    || fail "jobs-flat.vka does not hold the three job files"

echo "== varkel pack.vkjob"
run_in_fresh_copy pack pack.vkjob
[ "$(head -c 3 "$work/pack/varkel-example-out/jobs.vka")" = BZh ] || fail "jobs.vka is not compressed"
varkel --test -v "$work/pack/varkel-example-out/jobs.vka" | tail -n 1 | grep -qx 'ok: 3 files, [0-9]* bytes' \
    || fail "jobs.vka does not hold the three job files"

echo "== varkel unpack.vkjob"
run_in_fresh_copy unpack unpack.vkjob
for job in script.txt pack.vkjob unpack.vkjob; do
    cmp "$examples/$job" "$work/unpack/varkel-example-out/restored/$job" || fail "restored/$job differs"
done

# Each example writes only into varkel-example-out, beside the three jobs.
for name in default pack unpack; do
    written=$(cd "$work/$name" && find . -mindepth 1 -path ./varkel-example-out -prune -o -print | sort)
    [ "$written" = "$(printf './%s\n' pack.vkjob script.txt unpack.vkjob)" ] \
        || fail "an example wrote outside varkel-example-out: $written"
done

echo "== each example in the examples folder itself, as installed: it writes nothing"
cp -R "$examples" "$work/installed"
manifest() { (cd "$work/installed" && find . -printf '%p %y %s %T@\n' | sort && cat -- *); }
before=$(manifest)
for job in "" pack.vkjob unpack.vkjob; do
    status=0
    (cd "$work/installed" && varkel ${job:+"$job"} </dev/null >"$work/installed.log" 2>&1) || status=$?
    sed '$a\' "$work/installed.log"
    [ "$status" -eq 2 ] || fail "varkel $job in the examples folder exited with $status, not 2"
    grep -q 'Error : Cannot Create Archive varkel-example-out' "$work/installed.log" \
        || fail "varkel $job in the examples folder did not refuse to create its archive"
    [ "$(manifest)" = "$before" ] || fail "varkel $job wrote into the examples folder"
done

echo "every example runs from a copy in an empty folder, and writes nothing in the examples folder"
