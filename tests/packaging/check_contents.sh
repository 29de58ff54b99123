#!/usr/bin/env bash
# Checks the listing of the Debian package (`dpkg-deb --contents`, on
# standard input): the program and its link, the tool beside it, the manual
# page, copyright and changelog, the guide, the lintian override, exactly the
# shipped examples, and nothing a run could have left behind (an archive, a
# restored tree).
#   dpkg-deb --contents varkel_*.deb | check_contents.sh
set -euo pipefail

listing=$(cat)
paths=$(awk '{print $6}' <<<"$listing")
failed=0
complain() {
    echo "contents: $*" >&2
    failed=1
}

for path in \
    ./usr/libexec/varkel/varkel \
    ./usr/libexec/varkel/bzip2-102-x86-win32.exe \
    ./usr/bin/varkel \
    ./usr/share/man/man1/varkel.1.gz \
    ./usr/share/doc/varkel/copyright \
    ./usr/share/doc/varkel/changelog.gz \
    ./usr/share/doc/varkel/job-language.md \
    ./usr/share/vim/vimfiles/ftdetect/varkel.vim \
    ./usr/share/vim/vimfiles/syntax/vkjob.vim \
    ./usr/share/bash-completion/completions/varkel \
    ./usr/share/lintian/overrides/varkel; do
    grep -qxF -e "$path" <<<"$paths" || complain "lacks $path"
done
grep -qE '^l.* \./usr/bin/varkel -> \.\./libexec/varkel/varkel$' <<<"$listing" \
    || complain "./usr/bin/varkel is not the relative link ../libexec/varkel/varkel"
for program in varkel bzip2-102-x86-win32.exe; do
    grep -qE "^-rwxr-xr-x .* \./usr/libexec/varkel/${program//./\\.}\$" <<<"$listing" \
        || complain "./usr/libexec/varkel/$program is not executable"
done

examples=$(grep '^\./usr/share/doc/varkel/examples/.' <<<"$paths" | sort)
expected=$(printf './usr/share/doc/varkel/examples/%s\n' pack.vkjob script.txt unpack.vkjob)
[ "$examples" = "$expected" ] || complain "the examples are not exactly the shipped three: $examples"
if grep -E '\.vka$|/restored(/|$)' <<<"$paths"; then
    complain "holds an archive or a restored tree"
fi
[ "$failed" -eq 0 ] && echo "package contents complete"
exit "$failed"
