#!/usr/bin/env bash
# The version is written once, in cmake/Version.cmake; everything else that
# shows it must agree: the program's banner and --version, the manual page's
# header and its sample banner, and the top entry of debian/changelog (whose
# date is also the manual's date).
#   version_test.sh VERSION PACKAGE_VERSION SOURCE_DIR PROGRAM
set -euo pipefail

version=$1
package_version=$2
source=$(realpath "$3")
program=$(realpath "$4")
failed=0
check() {  # check WHAT EXPECTED ACTUAL
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1 is '$3', expected '$2'" >&2
        failed=1
    fi
}

changelog="$source/debian/changelog"
check "debian/changelog's top entry" "varkel ($package_version)" \
    "$(sed -n '1s/^\(varkel ([^)]*)\).*/\1/p' "$changelog")"
changelog_date=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
release_day=$(date -u -d "$changelog_date" +%F)

page="$source/man/varkel.1"
check "the manual's header" ".TH VARKEL 1 $release_day \"varkel $package_version\" \"User Commands\"" \
    "$(grep -m 1 '^\.TH ' "$page")"
grep -qxF "Varkel  $version" "$page" || { echo "FAIL: the manual shows no banner 'Varkel  $version'" >&2; failed=1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
check "varkel --version's first line" "varkel $version" \
    "$(cd "$scratch" && "$program" --version </dev/null | head -n 1)"
check "the banner's first line" "Varkel  $version" \
    "$(cd "$scratch" && "$program" </dev/null 2>/dev/null | head -n 1)"

[ "$failed" -eq 0 ] && echo "version $version ($package_version) agrees everywhere"
exit "$failed"
