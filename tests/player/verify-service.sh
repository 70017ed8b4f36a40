#!/bin/sh
# verify-service.sh UNIT PLAYER: checks the configured user unit with systemd-analyze, with its
# ExecStart pointed at the built PLAYER (the installed path need not exist yet).
# Exits 77 (skipped) where systemd-analyze is missing.
set -eu
unit=$1
player=$2
command -v systemd-analyze >/dev/null 2>&1 || exit 77

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/runtime"
sed "s#^ExecStart=[^ ]*#ExecStart=$player#" "$unit" >"$work/quillory-player.service"
grep -q "^ExecStart=$player " "$work/quillory-player.service"
# Without a user manager to ask, systemd-analyze needs a runtime folder of its own.
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze verify --user "$work/quillory-player.service"
