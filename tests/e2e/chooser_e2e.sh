#!/bin/sh
# Finding the player at first run, as a new user does: two real players announce themselves to a real
# avahi-daemon (in the network of its own that in-avahi-netns.sh makes), the real program starts in a
# real X server with nothing stored, and its chooser lists both, read as a screen reader reads it.
# A double-click on one connects to it, its list shows, and it is the stored target and remembered
# by its name.
#   chooser_e2e.sh QUILLORY PLAYER PYTHON
set -eu
exe=$1
player=$2
python=$3
here=$(dirname "$0")
. "$here/xlib.sh"

# The X server runs out here, beside the other tests' servers, so that display numbers are handed out
# in one place (an X server's own socket names are of the network it runs in); inside, the program
# reaches it through its socket file. The rest runs in the network of its own, in a session bus of
# its own for the accessibility bus.
if [ -z "${QUILLORY_E2E_INSIDE:-}" ]; then
    begin_run
    start_x
    # A runtime folder of this run's own, for the accessibility bus's socket (see own_session).
    XDG_RUNTIME_DIR="$work/runtime"
    export XDG_RUNTIME_DIR
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    set +e
    QUILLORY_E2E_INSIDE=1 QUILLORY_E2E_SESSION=1 sh "$here/../discovery/in-avahi-netns.sh" \
        dbus-run-session -- sh "$0" "$@" 2>&1
    status=$?
    set -e
    exit $status
fi

begin_run
fail_extra="what the window shows:$work/tree"
office_pid=""
end_chooser() { [ -n "$office_pid" ] && kill "$office_pid" 2>/dev/null || true; end_run; }
trap end_chooser EXIT INT TERM

mkdir -p "$work/media"
gst-launch-1.0 -q audiotestsrc num-buffers=20 ! audioconvert ! vorbisenc ! oggmux \
    ! filesink location="$work/media/tone.ogg" || fail "could not make tone.ogg"

# Two players, announced on loopback, where they listen.
"$player" --listen 127.0.0.1:0 --name Kitchen --audio-sink "fakesink sync=true" "$work/media" \
    >"$work/player.log" 2>&1 &
player_pid=$!
"$player" --listen 127.0.0.1:0 --name Office --audio-sink "fakesink sync=true" "$work/media" \
    >"$work/office.log" 2>&1 &
office_pid=$!
port_of() {
    i=0
    until grep -q "^announced " "$1"; do
        i=$((i + 1)); [ $i -gt 100 ] && fail "a player was not announced ($(cat "$1"))"
        sleep 0.1
    done
    sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$1"
}
kitchen_port=$(port_of "$work/player.log")
office_port=$(port_of "$work/office.log")

# Nothing stored: a first run.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

wait_tree() { wait_tree_for "$1" 75; } # up to 15 s
players() { awk -F '\t' '$1 == "Players" && $2 == "list item" { print $3 }' "$work/tree"; }

# The splash goes by itself; then the chooser lists both players, each with its address and port.
wait_tree 'players | grep -q "^Kitchen" && players | grep -q "^Office"' ||
    fail "the chooser does not list both players"
players | grep -q "127\.0\.0\.1:$office_port" || fail "the chooser does not give Office's address and port"
echo "the chooser lists: $(players | tr '\n' ';')"

# A double-click on Office connects to it.
set -- $(awk -F '\t' '$1 == "Players" && $3 ~ /^Office/ { print $4; exit }' "$work/tree")
[ $# -eq 4 ] || fail "no place on the screen for Office's row"
xdotool mousemove $(($1 + 30)) $(($2 + $4 / 2)) sleep 0.1 click --repeat 2 --delay 60 1
i=0
until grep -q "^list-sent " "$work/office.log"; do
    i=$((i + 1)); [ $i -gt 150 ] && fail "Office never sent its list ($(cat "$work/office.log"))"
    [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
    sleep 0.1
done
grep -q "^client-connected" "$work/player.log" && fail "Kitchen was connected to as well"
wait_tree 'awk -F "\t" "\$1 == \"Remote files\" && \$3 == \"tone.ogg\" { f = 1 } END { exit !f }" "$work/tree"' ||
    fail "the remote list does not show Office's file"
echo "a double-click on Office connected to it, and its list shows"

settings="$XDG_CONFIG_HOME/Quillory/Quillory.conf"
grep -qx "Port=$office_port" "$settings" || fail "Office's port is not the stored target: $(cat "$settings")"
grep -q '\\Name=Office$' "$settings" || fail "Office is not remembered by its name: $(cat "$settings")"
echo "Office is the stored target, remembered by its name"

kill -0 "$app_pid" || fail "the program ended"
echo PASS
