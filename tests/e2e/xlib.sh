# Shared helpers for the end-to-end scripts: a private X server and waiting for windows.

# Runs the script ($1, with the rest as its arguments) again in a session bus of its own (where the
# accessibility bus lives), with a runtime folder of its own: the accessibility bus's socket is made
# there, and one shared with another run (in ~/.cache when there is no runtime folder) is removed
# under it when that run ends. Returns only in the run inside.
own_session() {
    [ -n "${QUILLORY_E2E_SESSION:-}" ] && return 0
    QUILLORY_E2E_SESSION=$(mktemp -d)
    XDG_RUNTIME_DIR=$QUILLORY_E2E_SESSION
    export QUILLORY_E2E_SESSION XDG_RUNTIME_DIR
    set +e
    dbus-run-session -- sh "$@" 2>&1
    session_status=$?
    rm -rf "$QUILLORY_E2E_SESSION"
    exit $session_status
}

# Sets up a run: a scratch folder $work, and a trap that ends the program and the player (app_pid,
# player_pid, once started), the X server and the scratch folder however the script ends. fail prints
# its reason and the logs (extra files to show first may be named in $fail_extra as "title:file").
begin_run() {
    work=$(mktemp -d)
    app_pid=""
    player_pid=""
    fail_extra=""
    trap end_run EXIT INT TERM
    # Without a session bus of the run's own, one that is not there: libdbus would otherwise start
    # one for the X display by forking, and a program built with the sanitizers, its picture threads
    # busy, can hang for good in that fork. A runtime folder of the run's own keeps its lock files
    # apart from every other run's.
    if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
        export DBUS_SESSION_BUS_ADDRESS
    fi
    if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
        XDG_RUNTIME_DIR="$work/xdg-runtime"
        export XDG_RUNTIME_DIR
        mkdir -m 700 "$XDG_RUNTIME_DIR"
    fi
}

end_run() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
    stop_x
    rm -rf "$work"
}

fail() {
    echo "FAIL: $1"
    if [ -n "$fail_extra" ]; then
        echo "--- ${fail_extra%%:*}"; cat "${fail_extra#*:}" 2>/dev/null || true
    fi
    if [ -s "$work/tree.err" ]; then
        echo "--- the last reading of the accessibility tree said"; tail -n 4 "$work/tree.err"
    fi
    echo "--- player log"; cat "$work/player.log" 2>/dev/null || true
    echo "--- program log"; cat "$work/app.log" 2>/dev/null || true
    exit 1
}

# Starts Xvfb on a free display and exports DISPLAY; the trap that begin_run sets stops it.
# -noreset: a server that resets when its last client goes drops a client that connects meanwhile
# ("Can't open display"), as a program started just after the one before it has ended would.
start_x() {
    xdir=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$xdir/display" >"$xdir/xvfb.log" 2>&1 &
    xvfb_pid=$!
    i=0
    while [ ! -s "$xdir/display" ]; do
        i=$((i + 1)); [ $i -gt 100 ] && { echo "Xvfb did not start" >&2; cat "$xdir/xvfb.log" >&2; return 1; }
        sleep 0.1
    done
    DISPLAY=":$(cat "$xdir/display")"
    export DISPLAY
}

stop_x() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
}

# Prints the id of a visible window of the given size ("726x91"), or nothing.
window_of_size() {
    for id in $(xdotool search --onlyvisible --name '^Quillory$' 2>/dev/null); do
        size=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p')
        [ "$size" = "$1" ] && { echo "$id"; return 0; }
    done
    return 0
}

# Waits up to $2 tenths of a second for a window of size $1 and prints its id.
wait_window() {
    i=0
    while :; do
        id=$(window_of_size "$1")
        [ -n "$id" ] && { echo "$id"; return 0; }
        i=$((i + 1)); [ $i -gt "$2" ] && return 1
        sleep 0.1
    done
}

# Prints "X,Y" of a window.
window_position() {
    xdotool getwindowgeometry "$1" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p'
}

# Starts the reference player ($1) with a silent sink on a free loopback port for a media folder ($2),
# not announced on the machine's network, logging to $work/player.log; sets player_pid and port.
# Fails the run if it does not come up.
start_player() {
    "$1" --listen 127.0.0.1:0 --no-announce --audio-sink "fakesink sync=true" "$2" >"$work/player.log" 2>&1 &
    player_pid=$!
    i=0
    until grep -q '^listening ' "$work/player.log"; do
        i=$((i + 1)); [ $i -gt 100 ] && fail "the player did not start"
        sleep 0.1
    done
    port=$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/player.log")
}

# Waits up to $2 tenths of a second (default 100) for a line of the player's log matching $1; fails
# the run sooner if the program (app_pid, once started) has ended.
wait_log() {
    i=0
    until grep -q "$1" "$work/player.log"; do
        i=$((i + 1)); [ $i -gt "${2:-100}" ] && fail "the player's log never showed: $1"
        [ -z "$app_pid" ] || kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
        sleep 0.1
    done
}

# Gives the program settings and data folders of its own under $work, the settings naming the
# target's port ($1) on this machine, so that no prompt comes and nothing of the user's is touched.
# The target is remembered already as a player of the wire, as connecting to it would remember it, so
# that connecting writes nothing. The player's MPD face is at $2, or none when it is not given, so
# that a daemon another test runs at the default port is not taken for it.
use_own_folders() {
    export XDG_CONFIG_HOME="$work/config"
    export XDG_DATA_HOME="$work/data"
    mkdir -p "$XDG_CONFIG_HOME/Quillory"
    printf '[Players]\n1\\IP=127.0.0.1\n1\\Kind=wire\n1\\Name=\n1\\Port=%s\nsize=1\n\n[Settings]\nIP=127.0.0.1\nPort=%s\nMpdPort=%s\n' "$1" "$1" "${2:-0}" \
        >"$XDG_CONFIG_HOME/Quillory/Quillory.conf"
}

# Waits up to 10 s for the file $1 to hold something (a port a helper writes once it listens); fails
# the run with "$2 did not start" otherwise.
wait_file() {
    i=0
    until [ -s "$1" ]; do
        i=$((i + 1)); [ $i -gt 100 ] && fail "$2 did not start"
        sleep 0.1
    done
}

# Reads the accessibility tree of the running window into $work/tree (see atspi_tree.py), with
# $python and $here set by the script.
read_tree() {
    "$python" "$here/atspi_tree.py" >"$work/tree" 2>"$work/tree.err" || true
}

# Reads the tree until the condition $1 (shell code) holds, up to $2 readings (default 50, 10 s or
# more); fails with 1 when it never does.
wait_tree_for() {
    i=0
    while :; do
        read_tree
        eval "$1" && return 0
        i=$((i + 1)); [ $i -gt "${2:-50}" ] && return 1
        sleep 0.2
    done
}

# What lblTrack shows in the last reading: the first label of the window (the fold handle comes after it).
track_label() {
    awk -F '\t' '$2 == "label" { print $3; exit }' "$work/tree"
}
