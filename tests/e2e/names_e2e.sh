#!/bin/sh
# Names as a Linux music folder spells them, in UTF-8 and several scripts, some with titles in their
# tags: the real window against the real player in a real X server. What the window shows is read as a
# screen reader reads it, over the session's accessibility bus. Every name must show as it is spelt,
# a double-click on one must play that very file, its title must show as its tag spells it, and the
# end of each track must start the next entry of the list. A screenshot is left in the build folder.
set -eu
exe=$1
player=$2
out=$3
python=$4

here=$(dirname "$0")
. "$here/xlib.sh"
# The accessibility bus lives in a session bus: run in one of our own.
own_session "$0" "$@"

begin_run
fail_extra="what the window shows:$work/tree"

# name|title in its tag ("" for none: the player then sends the name without its extension)
cat >"$work/media.txt" <<'EOF'
Café del Mar – Ünïcödé.ogg|Ünïcödé — Café
日本語のうた.ogg|日本語のうた (東京)
Ελληνικό τραγούδι.ogg|
Русская песня.ogg|Песня о Москве
한국어 노래.ogg|🎵 노래
EOF
mkdir -p "$work/media"
while IFS='|' read -r name title; do
    tags=""
    [ -n "$title" ] && tags="tags=\"title=\\\"$title\\\"\""
    # Five-second tones, so that a title can be read before the next track starts even while the
    # whole suite runs beside this test.
    gst-launch-1.0 -q audiotestsrc num-buffers=50 samplesperbuffer=4410 \
        ! "audio/x-raw,rate=44100,channels=1" ! taginject "$tags" ! audioconvert ! vorbisenc ! oggmux \
        ! filesink location="$work/media/$name" || fail "could not make $name"
done <"$work/media.txt"

start_player "$player" "$work/media"

use_own_folders "$port"
unset QT_QPA_PLATFORM
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_x

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window 726x91 100) || fail "no main window"

# The remote list's entries, in order, one per line.
remote_entries() {
    awk -F '\t' '$1 == "Remote files" && $2 == "list item" { print $3 }' "$work/tree"
}
wait_tree() { wait_tree_for "$1"; } # up to 10 s
# Waits up to 15 s for an exact line of the player's log.
wait_log() {
    i=0
    until grep -qxF "$1" "$work/player.log"; do
        i=$((i + 1)); [ $i -gt 150 ] && fail "the player's log never showed: $1"
        sleep 0.1
    done
}
title_of() {
    awk -F '|' -v n="$1" '$1 == n { t = $2; if (t == "") { t = n; sub(/\.ogg$/, "", t) } print t }' "$work/media.txt"
}

xdotool mousemove --window "$main" 445 25 sleep 0.1 click 1        # Connect
wait_log 'list-sent 1 5'
xdotool mousemove --window "$main" 579 25 sleep 0.1 click 1        # Playlist: the lists unfold
wait_window 726x401 50 >/dev/null || fail "the lists did not unfold"

cut -d '|' -f 1 "$work/media.txt" | LC_ALL=C sort >"$work/expected"
wait_tree '[ "$(remote_entries | wc -l)" -eq 5 ]' || fail "the remote list does not show five entries"
remote_entries | LC_ALL=C sort >"$work/shown"
cmp -s "$work/expected" "$work/shown" || {
    echo "--- names expected"; cat "$work/expected"; echo "--- names shown"; cat "$work/shown"
    fail "the remote list does not show the names as they are spelt"
}
echo "the remote list shows every name as it is spelt"
awk -F '\t' '$3 == "Connect" && $5 == "checked" { found = 1 } END { exit !found }' "$work/tree" ||
    fail "assistive technology is not told that the connection is open"

# A double-click on the Japanese name plays that file.
remote_entries >"$work/order"
target='日本語のうた.ogg'
row=$(grep -nxF "$target" "$work/order" | cut -d: -f1)
set -- $(awk -F '\t' -v n="$target" '$1 == "Remote files" && $3 == n { print $4 }' "$work/tree")
[ $# -eq 4 ] || fail "no place on the screen for $target"
xdotool mousemove $(($1 + 40)) $(($2 + $4 / 2)) sleep 0.1 click --repeat 2 --delay 60 1
wait_log "playing $target"
expected_title=$(title_of "$target")
wait_tree '[ "$(track_label)" = "$expected_title" ]' ||
    fail "the track label shows \"$(track_label)\", not \"$expected_title\""
echo "double-clicked $target: it plays, titled $expected_title"
sleep 0.3
import -window root -crop 726x401+554+0 +repage "$out/screenshot-names.png" 2>/dev/null || true

# Each track's end starts the next entry of the list, the first after the last.
for step in 1 2; do
    row=$((row % 5 + 1))
    next=$(sed -n "${row}p" "$work/order")
    wait_log "playing $next"
    expected_title=$(title_of "$next")
    wait_tree '[ "$(track_label)" = "$expected_title" ]' ||
        fail "the track label shows \"$(track_label)\", not \"$expected_title\""
    echo "then $next, titled $expected_title"
done

kill -0 "$app_pid" || fail "the program ended"
echo PASS
