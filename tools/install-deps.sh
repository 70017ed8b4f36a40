#!/bin/sh
# Installs the Debian packages of tools/debian-packages.txt that are not installed yet.
# Usage: tools/install-deps.sh [run|test]
#   run   only the [run] list: what building and running need (make run);
#   test  the [run] and [test] lists: everything (make test, make ci, make deb). The default.
set -eu
here=$(dirname "$0")
purpose=${1:-test}
case $purpose in
    run) sections="run" ;;
    test) sections="run test" ;;
    *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

# The names under the chosen headings, comments and blank lines left out.
wanted=$(awk -v sections=" $sections " '
    { sub(/#.*/, ""); gsub(/[ \t]+/, "") }
    /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
    $0 != "" && index(sections, " " section " ") { print }
' "$here/debian-packages.txt")

missing=""
for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $pkg"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "These packages are missing and neither root nor sudo is available:$missing" >&2
    exit 1
fi
echo "Installing:$missing"
$sudo apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
