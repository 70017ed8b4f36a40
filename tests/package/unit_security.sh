#!/bin/sh
# The player's user unit as the package installs it, scored by systemd's own review of a service's
# confinement: "OK" (3.0 or less of 10) at most. Exits 77 (skipped) where systemd-analyze is missing.
# Usage: unit_security.sh UNIT
set -eu
unit=$1
command -v systemd-analyze >/dev/null 2>&1 || { echo "SKIP: systemd-analyze is missing"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Without a user manager to ask, systemd-analyze needs a runtime folder of its own.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze security --user --offline=yes --no-pager "$unit" >"$work/review" 2>&1 ||
    { cat "$work/review"; echo "FAIL: systemd-analyze security"; exit 1; }
grep '✗' "$work/review" || true
score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p' "$work/review")
[ -n "$score" ] || { cat "$work/review"; echo "FAIL: no overall exposure level"; exit 1; }
echo "exposure level $score"
awk -v s="$score" 'BEGIN { exit !(s <= 3.0) }' || { echo "FAIL: exposure level $score is above 3.0"; exit 1; }
echo PASS
