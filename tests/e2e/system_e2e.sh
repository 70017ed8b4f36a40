#!/bin/sh
# The whole system: the real window against the real player (with a silent sink) in a real X server.
# Clicks go through the X server: Connect, Playlist, a double-click on the first file. The player's log
# must show that file playing, and, when its short tone has ended, the second file playing, started
# by the client on its own. A screenshot of the connected window is left in the build folder.
set -eu
exe=$1
player=$2
out=$3
. "$(dirname "$0")/xlib.sh"

begin_run

# Two short tones, one second each.
mkdir -p "$work/media"
for name in first second; do
    gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=4410 \
        ! "audio/x-raw,rate=44100,channels=1" ! audioconvert ! vorbisenc ! oggmux \
        ! filesink location="$work/media/$name.ogg"
done

start_player "$player" "$work/media"

use_own_folders "$port"
unset QT_QPA_PLATFORM
start_x

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window 726x91 100) || fail "no main window"

# Clicks at a point of the main window (window coordinates).
click_at() {
    xdotool mousemove --window "$main" "$1" "$2" sleep 0.1 click "${3:-1}"
}

click_at 445 25                       # Connect
wait_log '^list-sent 1 2'
click_at 579 25                       # Playlist: the lists unfold
wait_window 726x401 50 >/dev/null || fail "the lists did not unfold"
sleep 0.3
xdotool mousemove --window "$main" 60 108 sleep 0.1 click --repeat 2 --delay 60 1   # the first file
wait_log '^playing first\.ogg'
wait_log '^track-ended first\.ogg'
wait_log '^playing second\.ogg'
echo "the client played the second file by itself"

sleep 0.3
import -window root -crop 726x401+554+0 +repage "$out/screenshot-connected.png"
echo "screenshot: $out/screenshot-connected.png"
kill -0 "$app_pid" || fail "the program ended"
echo PASS
