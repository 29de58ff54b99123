#!/usr/bin/env bash
# The bash completion of varkel, as bash calls it at a prompt: options, job
# scripts and archives, the folder after -C, and the stored names of the
# archive already typed (read through the real program's --list).
#   completion_test.sh COMPLETION_FILE PROGRAM_DIR
set -uo pipefail

completion=$(realpath "$1")
export PATH="$(realpath "$2"):$PATH"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# compopt works only inside a completion that bash started; here it is a no-op.
compopt() { :; }
# shellcheck source=/dev/null
source "$completion"

mkdir -p photos 'odd dir' && echo one > photos/a.txt && echo two > 'photos/b c.txt'
printf 'ADDDIR=photos\nPACK=photos.vka\n' > pack.vkjob
varkel pack.vkjob >/dev/null 2>&1 || { echo "FAIL: could not make the archive" >&2; exit 1; }
: > nightly.VKJOB

# Prints what completing the line (words; the last one is being typed) offers,
# sorted, one per line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _varkel
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

failed=0
cases=(
    # name | words, separated by '|' | expected offers, separated by ','
    "options|varkel|--|--,--directory=,--exclude=,--help,--list,--test,--version"
    "short options|varkel|-t|-t"
    "job scripts|varkel|pa|pack.vkjob"
    "any case of .vkjob|varkel|ni|nightly.VKJOB"
    "archives|varkel|photos.|photos.vka"
    "folders after -C|varkel|-C|o|odd dir"
    "members of an archive|varkel|--list|photos.vka|photos/|photos/a.txt,photos/b c.txt"
    "no members after a job script|varkel|pack.vkjob|ph|photos,photos.vka"
)
for row in "${cases[@]}"; do
    IFS='|' read -r -a fields <<<"$row"
    name=${fields[0]}
    expected=$(tr ',' '\n' <<<"${fields[-1]}" | sort)
    words=("${fields[@]:1:${#fields[@]}-2}")
    actual=$(complete_line "${words[@]}")
    if [ "$actual" != "$expected" ]; then
        echo "FAIL: $name: completing '${words[*]}' offers:" >&2
        printf '  %s\n' "$actual" >&2
        echo "expected:" >&2
        printf '  %s\n' "$expected" >&2
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "completion offers options, job scripts, archives and members"
exit "$failed"
