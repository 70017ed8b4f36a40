#!/bin/sh
# Starts the reference player on this machine with a small demo folder, then Quillory.
# Usage: tools/run-demo.sh [BUILD [PORT]]; the demo player listens on 127.0.0.1, port PORT (default
# 7433), or on a free port that the system picks when that one is taken.
set -eu
build=${1:-build}
wanted=${2:-7433}
player="$build/src/player/quillory-player"
[ -x "$player" ] || player="$build/quillory-player"
log="$build/player.log"
player_pid=""
trap '[ -z "$player_pid" ] || kill "$player_pid" 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the player on port $1 (0: any free one) and waits until it says where it listens, or that it
# cannot. Sets player_pid and port and returns 0 once it listens; returns 1 with the player ended.
start_player() {
    : >"$log"
    "$player" --listen "127.0.0.1:$1" "$media" >"$log" 2>&1 &
    player_pid=$!
    i=0
    while :; do
        port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$log" | head -n 1)
        [ -n "$port" ] && return 0
        if ! kill -0 "$player_pid" 2>/dev/null; then
            wait "$player_pid" 2>/dev/null || true
            player_pid=""
            return 1
        fi
        i=$((i + 1))
        if [ $i -gt 150 ]; then
            kill "$player_pid" 2>/dev/null || true
            player_pid=""
            echo "The demo player did not start listening within 15 seconds (log: $log)." >&2
            return 1
        fi
        sleep 0.1
    done
}

# What the player said when it could not listen.
why_not() {
    sed -n 's/^error //p' "$log" | head -n 1
}

# The port Quillory would connect to, if this user has stored one.
stored_port() {
    conf="${XDG_CONFIG_HOME:-$HOME/.config}/Quillory/Quillory.conf"
    [ -r "$conf" ] && sed -n 's/^Port=\(.*\)$/\1/p' "$conf" | head -n 1 || true
}

port=""
if [ -x "$player" ]; then
    media="$build/demo-media"
    sh "$(dirname "$0")/make-demo-media.sh" "$media" >/dev/null
    if ! start_player "$wanted"; then
        reason=$(why_not)
        case $reason in
        *"in use"*)
            echo "Port $wanted on 127.0.0.1 is already in use by another program; the demo player takes a free port instead."
            if ! start_player 0; then
                echo "The demo player could not start: $(why_not) (log: $log)." >&2
                exit 1
            fi
            ;;
        *)
            echo "The demo player could not listen on 127.0.0.1, port $wanted: ${reason:-see $log}." >&2
            exit 1
            ;;
        esac
    fi
    echo "The demo player is listening on 127.0.0.1, port $port (log: $log)."
    stored=$(stored_port)
    if [ -z "$stored" ] || [ "$stored" = "not set" ]; then
        echo "At the first-run prompts enter the address 127.0.0.1 and the port $port, then press Connect."
    elif [ "$stored" != "$port" ]; then
        echo "Quillory is set to port $stored: to reach the demo player, press Settings, enter the address 127.0.0.1 and the port $port, then press Connect."
    else
        echo "Press Connect in Quillory to reach it."
    fi
fi

# A Quillory already running on this display is raised instead, and this start ends at once: the
# demo player then keeps running for it until Ctrl+C.
errors="$build/quillory.err"
status=0
"$build/quillory" 2>"$errors" || status=$?
cat "$errors" >&2
if [ "$status" = 0 ] && grep -q "already running" "$errors" && [ -n "$player_pid" ]; then
    echo "The demo player keeps running for it on 127.0.0.1, port $port; press Ctrl+C to stop it."
    wait "$player_pid" || true
fi
exit "$status"
