#!/usr/bin/env bash
# Builds the Debian package from a clean copy of the tracked files and checks
# it; the last line printed is the path of the .deb.
#   scripts/package.sh [--check-reproducible]
# The work happens in build-package/ of the repository (ignored by git):
# the tracked files are copied to build-package/source/varkel-<version>, built
# there with `dpkg-buildpackage -us -uc -b` (debian/rules: the program only,
# no tests), and the .deb is kept as build-package/varkel_<version>_<arch>.deb.
# Then lintian (no error, no warning) and a check of the package's fields
# and contents.
# --check-reproducible builds a second time from the same copy and fails
# unless both .deb files are the same bytes.
# With CI=true the package is also installed, run (the guide's, the README's
# and the shipped examples) and removed again; whatever version of varkel was
# installed before is put back afterwards (or none, if none was).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
check_reproducible=false
for argument in "$@"; do
    case "$argument" in
        --check-reproducible) check_reproducible=true ;;
        *) echo "usage: $0 [--check-reproducible]" >&2; exit 64 ;;
    esac
done

fail() {
    echo "package: FAIL: $*" >&2
    exit 1
}

bash "$root/scripts/setup.sh"

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
work="$root/build-package"
source_dir="$work/source/varkel-$version"
deb_name="varkel_${version}_${arch}.deb"
deb="$work/$deb_name"

# The NUL-separated paths of standard input that exist (a tracked file
# deleted in the working tree is left out, as the next commit would).
existing_paths() {
    local path
    while IFS= read -r -d '' path; do
        if [ -e "$path" ] || [ -L "$path" ]; then printf '%s\0' "$path"; fi
    done
}

# A copy of exactly the tracked files (as they are in the working tree), so
# that nothing a run left in the repository can reach the package.
copy_tracked_files() {
    rm -rf "$work/source"
    mkdir -p "$source_dir"
    (cd "$root" && git ls-files -z --cached | existing_paths \
        | tar --null --no-recursion --files-from=- -cf -) \
        | tar -xf - -C "$source_dir"
}

# Builds the copy and moves the .deb to $1.
build_package() {
    local destination="$1"
    rm -rf "$source_dir/obj-"* "$source_dir/debian/.debhelper" "$source_dir/debian/varkel" \
        "$work/source/"*.deb "$work/source/"*.ddeb "$work/source/"*.changes \
        "$work/source/"*.buildinfo
    echo "== dpkg-buildpackage -us -uc -b in build-package/source/varkel-$version"
    (cd "$source_dir" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 \
        || { tail -n 60 "$work/build.log"; fail "dpkg-buildpackage failed; the whole log: $work/build.log"; }
    [ -f "$work/source/$deb_name" ] || fail "dpkg-buildpackage made no $deb_name"
    mv "$work/source/$deb_name" "$destination"
}

mkdir -p "$work"
rm -f "$work"/*.deb
copy_tracked_files
build_package "$deb"

if [ "$check_reproducible" = true ]; then
    build_package "$work/second-build.deb"
    if ! cmp -s "$deb" "$work/second-build.deb"; then
        fail "two builds of the same files differ: $deb and $work/second-build.deb"
    fi
    rm -f "$work/second-build.deb"
    echo "reproducible: a second build gave the same bytes"
fi

echo "== lintian --fail-on error,warning"
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"

echo "== dpkg-deb --info"
dpkg-deb --info "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = varkel ] || fail "package name is not varkel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *"lbzip2 | bzip2"* ]] || fail "Depends lacks 'lbzip2 | bzip2': $depends"
suggests=$(dpkg-deb -f "$deb" Suggests)
[[ $suggests == *bash-completion* ]] || fail "Suggests lacks bash-completion: $suggests"

echo "== dpkg-deb --contents"
listing=$(dpkg-deb --contents "$deb")
printf '%s\n' "$listing"
bash "$root/tests/packaging/check_contents.sh" <<<"$listing" || fail "the package's contents are wrong"

if [ "${CI:-}" = true ]; then
    bash "$root/tests/packaging/try_installed.sh" "$deb" "$root"
else
    echo "== Not installing the package (CI is not true)"
fi

echo "$deb"
