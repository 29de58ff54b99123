#!/usr/bin/env bash
# Installs a varkel .deb, tries it as a user would, and removes it again,
# putting back whatever version of varkel was installed before (or none).
#   try_installed.sh DEB SOURCE_DIR
# Tried: `varkel -about` from PATH, `man -w varkel`, the examples of the
# guide and the README (their output compared with the documents), and every
# shipped example run from a copy of /usr/share/doc/varkel/examples.
set -euo pipefail

deb=$(realpath "$1")
source=$(realpath "$2")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d)
export DEBIAN_FRONTEND=noninteractive

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# What was installed before: a copy of that package made from the installed
# files (dpkg-repack), and whether it was installed only as a dependency.
previous=""
previous_auto=false
if dpkg-query -W -f='${db:Status-Abbrev}' varkel 2>/dev/null | grep -q '^ii'; then
    echo "== Keeping the installed varkel $(dpkg-query -W -f='${Version}' varkel) to put it back"
    (cd "$work" && dpkg-repack varkel >/dev/null)
    previous=$(find "$work" -maxdepth 1 -name 'varkel_*.deb' -print -quit)
    [ -n "$previous" ] || fail "dpkg-repack made no copy of the installed varkel"
    apt-mark showauto varkel | grep -qx varkel && previous_auto=true
fi

restore_previous() {
    echo "== Putting back the state before: ${previous:-no varkel}"
    if [ -n "$previous" ]; then
        dpkg -i "$previous" </dev/null >/dev/null
        [ "$previous_auto" = true ] && apt-mark auto varkel >/dev/null
    elif dpkg-query -W varkel >/dev/null 2>&1; then
        dpkg --purge varkel </dev/null >/dev/null
    fi
    rm -rf "$work"
}
trap restore_previous EXIT

echo "== apt-get install $(basename "$deb")"
apt-get install -y -q --no-install-recommends --allow-downgrades "$deb" </dev/null

echo "== varkel -about"
[ "$(command -v varkel)" = /usr/bin/varkel ] || fail "varkel on PATH is $(command -v varkel)"
varkel -about </dev/null

echo "== man -w varkel"
man -w varkel

echo "== The examples of the guide and the README with the installed varkel"
bash "$here/guide_test.sh" --installed "$source/docs/job-language.md" "$source/README.md"

echo "== The shipped examples, copied into an empty folder"
bash "$here/examples_test.sh" /usr/share/doc/varkel/examples

echo "== apt-get purge varkel"
apt-get purge -y -q varkel </dev/null >/dev/null
[ ! -e /usr/bin/varkel ] || fail "/usr/bin/varkel is still there after removal"
echo "installed package works"
