#!/bin/sh
# What plays, as a screen reader reads it: the real window against the real player and its MPD face,
# in a real X server, read over the session's accessibility bus, with mpc (the music daemon's own
# client) as the outside observer. The position bar is a slider whose value moves while the song
# plays; a click at three quarters of it moves the player there; a volume set from outside shows in
# the time text; a pause from outside shows as paused; the title reads "Artist – Title".
set -eu
exe=$1
player=$2
python=$3

here=$(dirname "$0")
. "$here/xlib.sh"
# The accessibility bus lives in a session bus: run in one of our own.
own_session "$0" "$@"

begin_run
fail_extra="what the window shows:$work/tree"

# Two songs of 40 s with both tags, so that the title is "Artist – Title" and a jump has room.
mkdir -p "$work/media"
for name in one two; do
    gst-launch-1.0 -q audiotestsrc num-buffers=400 samplesperbuffer=4410 \
        ! "audio/x-raw,rate=44100,channels=1" \
        ! taginject "tags=\"title=\\\"Tone $name\\\",artist=\\\"Test Tones\\\"\"" ! audioconvert ! vorbisenc ! oggmux \
        ! filesink location="$work/media/$name.ogg" || fail "could not make $name.ogg"
done

start_player "$player" "$work/media"
mpd_port=$(sed -n 's/^mpd-listening 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/player.log")
[ -n "$mpd_port" ] || fail "the player's MPD face did not start"
mpc() { command mpc -h 127.0.0.1 -p "$mpd_port" "$@"; }

use_own_folders "$port" "$mpd_port"
unset QT_QPA_PLATFORM
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
start_x

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window 726x91 100) || fail "no main window"

wait_tree() { wait_tree_for "$1" 75; } # up to 15 s
# The position slider's value, its maximum, its description and its place on the screen.
slider_value() { awk -F '\t' '$2 == "slider" && $3 == "Position" { split($7, v, " "); print int(v[1]); exit }' "$work/tree"; }
slider_maximum() { awk -F '\t' '$2 == "slider" && $3 == "Position" { split($7, v, " "); print int(v[2]); exit }' "$work/tree"; }
slider_description() { awk -F '\t' '$2 == "slider" && $3 == "Position" { print $6; exit }' "$work/tree"; }
slider_extents() { awk -F '\t' '$2 == "slider" && $3 == "Position" { print $4; exit }' "$work/tree"; }
# The time text as it is read out (its description: "Playing, 0:20 / 0:40", or "Volume 30%").
time_text() { awk -F '\t' '$2 == "label" && $3 == "Time" { print $6; exit }' "$work/tree"; }
# Seconds into the song as the player tells mpc.
# ("[playing] #1/2   0:31/0:40 (77%)")
player_elapsed() {
    mpc 2>/dev/null | awk '/^\[(playing|paused)\]/ { split($3, t, "/"); split(t[1], m, ":"); print m[1] * 60 + m[2]; exit }'
}

xdotool mousemove --window "$main" 445 25 sleep 0.1 click 1        # Connect
wait_log '^list-sent 1 2' 150
xdotool mousemove --window "$main" 579 25 sleep 0.1 click 1        # Playlist: the lists unfold
wait_window 726x401 50 >/dev/null || fail "the lists did not unfold"
wait_tree 'awk -F "\t" "\$1 == \"Remote files\" && \$3 == \"one.ogg\" { f = 1 } END { exit !f }" "$work/tree"' ||
    fail "the remote list does not show one.ogg"
set -- $(awk -F '\t' '$1 == "Remote files" && $3 == "one.ogg" { print $4 }' "$work/tree")
xdotool mousemove $(($1 + 40)) $(($2 + $4 / 2)) sleep 0.1 click --repeat 2 --delay 60 1
wait_log '^playing one.ogg'

# The title, the length and a position that moves.
wait_tree '[ "$(track_label)" = "Test Tones – Tone one" ]' ||
    fail "the track label shows \"$(track_label)\", not \"Test Tones – Tone one\""
wait_tree '[ "$(slider_maximum)" -ge 39 ] && [ "$(slider_value)" -ge 1 ]' ||
    fail "the position slider does not show the song's length and a position ($(slider_value) of $(slider_maximum))"
first=$(slider_value)
wait_tree '[ "$(slider_value)" -ge $((first + 2)) ]' || fail "the position stays at $first"
case "$(slider_description)" in Playing,*) ;; *) fail "the slider says \"$(slider_description)\", not playing" ;; esac
case "$(time_text)" in *" / 0:40") ;; *) fail "the time shows \"$(time_text)\", not the time of 0:40" ;; esac
echo "the position moves ($first s, then $(slider_value) s of $(slider_maximum)), the time shows $(time_text)"

# A click at three quarters of the bar takes the song there: 30 s of 40.
set -- $(slider_extents)
[ $# -eq 4 ] && [ "$3" -gt 0 ] || fail "no place on the screen for the position slider"
xdotool mousemove $(($1 + $3 * 3 / 4)) $(($2 + $4 / 2)) sleep 0.1 click 1
i=0
until elapsed=$(player_elapsed) && [ -n "$elapsed" ] && [ "$elapsed" -ge 26 ] && [ "$elapsed" -le 36 ]; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "after a click at 3/4 of the bar the player is at ${elapsed:-?} s, not near 30"
    sleep 0.1
done
wait_tree '[ "$(slider_value)" -ge 26 ]' || fail "the slider shows $(slider_value) s after the jump"
echo "a click at 3/4 of the bar: the player is at $elapsed s, the slider at $(slider_value) s"

# A volume set from outside shows; a pause from outside shows as paused.
mpc volume 30 >/dev/null || fail "mpc could not set the volume"
wait_tree '[ "$(time_text)" = "Volume 30%" ]' || fail "after mpc volume 30 the time shows \"$(time_text)\""
echo "mpc volume 30: the time shows $(time_text)"
mpc pause >/dev/null || fail "mpc could not pause"
wait_tree 'case "$(slider_description)" in Paused,*) true ;; *) false ;; esac' ||
    fail "after mpc pause the slider says \"$(slider_description)\""
paused_at=$(slider_value)
sleep 1.5
wait_tree '[ -n "$(slider_value)" ]' || fail "the position slider is gone"
[ "$(slider_value)" = "$paused_at" ] || fail "the position moved from $paused_at to $(slider_value) while paused"
echo "mpc pause: the slider says $(slider_description) and stays at $paused_at s"

kill -0 "$app_pid" || fail "the program ended"
echo PASS
