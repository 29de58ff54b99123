#!/usr/bin/env bash
# The bash completion of varkel, as bash calls it at a prompt: options, job
# scripts and archives, the folder after -C, the paths to pack after
# -c ARCHIVE (from the -C folder in force), the orders of --sort= (typed in
# one word, or cut at '=' as bash cuts it), and the stored names of the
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
mkdir -p src/sub && : > src/top.txt && : > src/sub/c.txt && ln -s top.txt src/sub/link
varkel -c made.vka src >/dev/null 2>&1 || { echo "FAIL: could not pack with -c" >&2; exit 1; }
# A hard link, and a folder that is in an archive but no longer here.
mkdir -p linked gone && : > linked/first && ln linked/first linked/second && : > gone/f
varkel -c links.vka linked gone >/dev/null 2>&1 || { echo "FAIL: could not pack links" >&2; exit 1; }
rm -r gone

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
    # (an empty word or offer list is an empty field)
    "options|varkel|--|--,--auto-compress,--bzip2,--checksum,--compare,--create,--diff,--directory=,--exclude=,--extract,--file=,--get,--gzip,--help,--keep-old-files,--list,--names=,--no-attributes,--no-same-owner,--one-file-system,--sort=,--strip-components=,--test,--threads=,--to-stdout,--use-compress-program=,--verbose,--version,--xz,--zstd"
    "a long option|varkel|--cr|--create"
    "-about as the first word|varkel|-ab|-about"
    "options after the archive|varkel|-c|x.vka|src|--no|--no-attributes,--no-same-owner"
    "no second mode|varkel|-t|photos.vka|--cr|"
    "orders of --sort=|varkel|--sort=|none,size"
    "code pages of --names=|varkel|--names|=|CP12|CP1250,CP1251,CP1252,CP1253,CP1254"
    "orders of --sort= cut at =|varkel|-cj|x.vka|--sort|=|size,none"
    "an order begun|varkel|-c|--sort|=|s|size"
    "folder of --directory=|varkel|--directory|=|o|odd dir"
    "no pattern offered|varkel|-c|x.vka|--exclude||"
    "no number offered|varkel|-x|photos.vka|--strip-components||"
    "members after --strip-components N|varkel|-x|photos.vka|--strip-components|1|photos/a|photos/a.txt"
    "short options|varkel|-t|-t"
    "job scripts|varkel|pa|pack.vkjob"
    "any case of .vkjob|varkel|ni|nightly.VKJOB"
    "archives|varkel|photos.|photos.vka"
    "folders after -C|varkel|-C|o|odd dir"
    "folders only after -C|varkel|-C||linked,odd dir,photos,src"
    "folder after a bundle ending in C|varkel|-vC||linked,odd dir,photos,src"
    "archive to create|varkel|-c|ph|photos,photos.vka"
    "paths to pack|varkel|-cj|x.vka|s|src"
    "paths from the -C folder|varkel|-c|x.vka|-C|src||sub/,top.txt"
    "a relative -C goes on from the one before|varkel|-c|x.vka|-C|src|a.txt|-C|sub||c.txt,link"
    "archives after --test|varkel|--test|photos.|photos.vka"
    "members after -C DIR ARCHIVE|varkel|-C|odd dir|photos.vka|photos/b|photos/b c.txt"
    "members after other options|varkel|-v|photos.vka|photos/a|photos/a.txt"
    "members with modes and times, a folder here without a slash bash adds|varkel|-t|made.vka|src/s|src/sub,src/sub/c.txt,src/sub/link"
    "a folder no longer here keeps its slash|varkel|-t|links.vka|go|gone/,gone/f"
    "a hard link without its first name|varkel|-tv|links.vka|linked/s|linked/second"
    "the archive of -f|varkel|-tvf|photos.|photos.vka"
    "members after -xvf ARCHIVE|varkel|-xvf|photos.vka|photos/a|photos/a.txt"
    "members after --file ARCHIVE, the mode after|varkel|--file|photos.vka|-x|photos/a|photos/a.txt"
    "members after --file=ARCHIVE|varkel|--file=photos.vka|photos/a|photos/a.txt"
    "paths to pack after -cvjf ARCHIVE|varkel|-cvjf|x.vka|s|src"
    "no second mode after -x|varkel|-x|photos.vka|--cr|"
    "no second mode after -d|varkel|-d|photos.vka|--co|"
    "members to compare|varkel|--compare|photos.vka|photos/a|photos/a.txt"
    "members after -dvf ARCHIVE|varkel|-dvf|photos.vka|photos/b|photos/b c.txt"
    "members after -C DIR and --diff|varkel|--diff|-C|odd dir|photos.vka|photos/a|photos/a.txt"
    "orders of --sort as the next word|varkel|-c|--sort|s|size"
    "code pages of --names as the next word|varkel|--names|CP125|CP1250,CP1251,CP1252,CP1253,CP1254"
    "standard input is not read|varkel|-t|-||linked,links.vka,made.vka,nightly.VKJOB,odd dir,pack.vkjob,photos,photos.vka,src"
    "members of an archive|varkel|--list|photos.vka|photos/|photos/a.txt,photos/b c.txt"
    "no members after a job script|varkel|pack.vkjob|ph|photos,photos.vka"
)
for row in "${cases[@]}"; do
    # The '|' added keeps an empty last field (nothing offered).
    IFS='|' read -r -a fields <<<"$row|"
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
[ "$failed" -eq 0 ] && echo "completion offers options, job scripts, archives, paths to pack and members"
exit "$failed"
