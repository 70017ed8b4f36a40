#!/bin/sh
# What the README and the manual pages say is where: every /usr/... path they name is in one of the
# two packages (a /usr/local/... path, where cmake --install puts it, by its place under /usr).
# Usage: docs_paths.sh SOURCE DEB_DIR
set -eu
source=$1
debs=$2
fail() { echo "FAIL: $1"; exit 1; }

listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
for deb in "$debs"/quillory_*.deb "$debs"/quillory-player_*.deb; do
    [ -f "$deb" ] || fail "no package $deb"
    dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's#^\./#/#; s#/$##' >>"$listing"
done

checked=0
for doc in README.md packaging/man/quillory.1.in packaging/man/quillory-player.1.in; do
    # A manual page writes a hyphen as \-.
    for path in $(sed 's/\\-/-/g' "$source/$doc" | grep -o '/usr/[A-Za-z0-9_.@/+-]*' | sed 's/[.,]*$//' | sort -u); do
        packaged=$(echo "$path" | sed 's#^/usr/local/#/usr/#')
        grep -qx -- "$packaged" "$listing" || fail "$doc names $path, which neither package has"
        checked=$((checked + 1))
    done
done
[ "$checked" -gt 5 ] || fail "only $checked paths found in the README and manual pages"
echo "$checked paths named in the README and manual pages are in the packages"
echo PASS
