#!/usr/bin/env bash
# Installs what Varkel needs on Debian 12, and only what is missing: nothing
# is downloaded when every package is already there. Runs apt-get update
# first when it installs anything.
#   scripts/setup.sh           what building, testing and packaging need
#   scripts/setup.sh program   only what building the program (without its
#                              tests) and running it need
set -euo pipefail

program_packages=(
    g++            # the compiler
    cmake          # the build description
    ninja-build    # the build tool
    bzip2          # compression tool (fallback) and its self-test
    libxxhash-dev  # the files' checksums (XXH3-64)
)
packages=(
    "${program_packages[@]}"
    libgtest-dev   # unit tests
    lbzip2         # compression tool (preferred: all cores)
    gzip           # tests: -z/--gzip and gzip archives read back
    xz-utils       # tests: -J/--xz
    zstd           # tests: --zstd
    pigz           # tests: -z on all cores (gzip alone is the fallback)
    acl            # tests: getfacl and setfacl for ACLs kept with ATTRIBUTES=ON
    attr           # tests: getfattr and setfattr for extended attributes
    libcap2-bin    # tests: setcap and getcap for file capabilities
    groff-base     # manual page check
    man-db         # man -l / man -w in the packaging checks
    build-essential # the Debian package: what every package build assumes
    debhelper      # the Debian package: debian/rules (dh)
    lintian        # the Debian package: its check
    dpkg-repack    # the Debian package: keeps an installed varkel while CI tries the new one
)

case "${1:-all}" in
    all) ;;
    program) packages=("${program_packages[@]}") ;;
    *)
        echo "usage: $0 [program]" >&2
        exit 64
        ;;
esac

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ "${#missing[@]}" -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        as_root=(sudo)
    else
        echo "setup: run as root (or install: ${missing[*]})" >&2
        exit 1
    fi
fi

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
