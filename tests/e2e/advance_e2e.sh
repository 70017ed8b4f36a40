#!/bin/sh
# The real window against the real player (with a silent sink) in a real X server, advancing on its
# own through ten short MP3 files and then ten short AAC files: after a double-click on the first,
# the player's log must show all twenty playing in list order, each started when the one before ended.
set -eu
exe=$1
player=$2
. "$(dirname "$0")/xlib.sh"

begin_run

# Tones of three tenths of a second: 01.mp3 .. 10.mp3, then 11.m4a .. 20.m4a (AAC).
mkdir -p "$work/media"
n=1
while [ $n -le 20 ]; do
    name=$(printf '%02d' $n)
    if [ $n -le 10 ]; then
        encoder="lamemp3enc"; file="$name.mp3"
    else
        encoder="avenc_aac ! mp4mux"; file="$name.m4a"
    fi
    # shellcheck disable=SC2086
    gst-launch-1.0 -q audiotestsrc num-buffers=3 samplesperbuffer=4410 freq=$((300 + 20 * n)) \
        ! "audio/x-raw,rate=44100,channels=1" ! audioconvert ! $encoder \
        ! filesink location="$work/media/$file" || fail "cannot encode $file"
    n=$((n + 1))
done

start_player "$player" "$work/media"

use_own_folders "$port"
unset QT_QPA_PLATFORM
start_x

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window 726x91 100) || fail "no main window"

xdotool mousemove --window "$main" 445 25 sleep 0.1 click 1     # Connect
wait_log '^list-sent 1 20'
xdotool mousemove --window "$main" 579 25 sleep 0.1 click 1     # Playlist: the lists unfold
wait_window 726x401 50 >/dev/null || fail "the lists did not unfold"
sleep 0.3
xdotool mousemove --window "$main" 60 108 sleep 0.1 click --repeat 2 --delay 60 1   # the first file
wait_log '^playing 01\.mp3'
wait_log '^playing 20\.m4a' 600
wait_log '^track-ended 20\.m4a' 100

# Every file in list order, each once, each ended before the next began, no failure on the way.
expected=$(n=1; while [ $n -le 20 ]; do
    if [ $n -le 10 ]; then ext=mp3; else ext=m4a; fi
    printf 'playing %02d.%s\ntrack-ended %02d.%s\n' $n $ext $n $ext; n=$((n + 1)); done)
actual=$(grep -E '^(playing|track-ended) ' "$work/player.log" | sed -n '1,40p')
[ "$actual" = "$expected" ] || { echo "--- expected"; echo "$expected"; echo "--- actual"; echo "$actual"; fail "not every file played in order"; }
grep -q '^error ' "$work/player.log" && fail "a file failed"
echo "twenty files played back to back; $(grep -c '^gapless ' "$work/player.log") handed over without a gap"
kill -0 "$app_pid" || fail "the program ended"
echo PASS
