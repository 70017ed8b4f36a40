#!/bin/sh
# Starts the reference player on this machine with a small demo folder, then Quillory.
set -eu
build=${1:-build}
player="$build/src/player/quillory-player"
[ -x "$player" ] || player="$build/quillory-player"
port=7433
if [ -x "$player" ]; then
    media="$build/demo-media"
    sh tools/make-demo-media.sh "$media" >/dev/null
    "$player" --listen "127.0.0.1:$port" "$media" >"$build/player.log" 2>&1 &
    player_pid=$!
    trap 'kill $player_pid 2>/dev/null || true' EXIT INT TERM
    echo "The demo player is listening on 127.0.0.1, port $port (log: $build/player.log)."
    echo "At the first-run prompts enter the address 127.0.0.1 and the port $port, then press Connect."
fi
"$build/quillory"
