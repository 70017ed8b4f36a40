#!/bin/sh
# Takes docs/screenshot.png as a new user sees make run: the demo player started by tools/run-demo.sh,
# the first-run prompts answered with the address and port it prints, Connect pressed, the lists
# opened and the first demo track playing. All in a private X server (Xvfb), with a home folder of
# its own. Needs Xvfb, xdotool and ImageMagick (the [test] list of tools/debian-packages.txt).
# Usage: tools/take-screenshot.sh [BUILD] [OUT.png]
set -eu
build=${1:-build}
shot=${2:-docs/screenshot.png}
work=$(mktemp -d)
demo_pid=""
xvfb_pid=""
finish() {
    # run-demo.sh's own children first (Quillory and the player), then the script itself.
    if [ -n "$demo_pid" ]; then
        pkill -P "$demo_pid" 2>/dev/null || true
        kill "$demo_pid" 2>/dev/null || true
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT INT TERM
fail() { echo "take-screenshot.sh: $1" >&2; cat "$work/run.log" "$XDG_CONFIG_HOME/Quillory/Quillory.conf" >&2 2>/dev/null; exit 1; }

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until [ -s "$work/display" ]; do i=$((i + 1)); [ $i -gt 100 ] && fail "Xvfb did not start"; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache"
unset QT_QPA_PLATFORM
mkdir -p "$HOME"

sh tools/run-demo.sh "$build" >"$work/run.log" 2>&1 &
demo_pid=$!
i=0
until grep -q 'enter the address' "$work/run.log"; do i=$((i + 1)); [ $i -gt 300 ] && fail "no demo player"; sleep 0.1; done
address=$(sed -n 's/.*enter the address \([^ ]*\) and the port \([0-9]*\).*/\1/p' "$work/run.log")
port=$(sed -n 's/.*enter the address \([^ ]*\) and the port \([0-9]*\).*/\2/p' "$work/run.log")

# The two first-run prompts, the address and then the port: each is a window of its own, typed into
# once it is shown.
for answer in "$address" "$port"; do
    i=0
    prompt=""
    until [ -n "$prompt" ]; do
        for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
            [ "$id" = "${answered:-}" ] && continue
            size=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: //p')
            # Neither the main window nor the splash that comes before the prompts.
            case $size in 726x91 | 400x172 | "" | 1x1) ;; *) prompt=$id ;; esac
        done
        i=$((i + 1)); [ $i -gt 100 ] && fail "no prompt for $answer"; sleep 0.1
    done
    sleep 0.5
    xdotool windowfocus --sync "$prompt" type --delay 30 "$answer"
    xdotool key Return
    answered=$prompt
    sleep 0.5
done

i=0
main=""
until [ -n "$main" ]; do
    for id in $(xdotool search --onlyvisible --name '^Quillory$' 2>/dev/null); do
        [ "$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')" = 726x91 ] && main=$id
    done
    i=$((i + 1)); [ $i -gt 100 ] && fail "no main window"; sleep 0.1
done
sleep 0.5
grep -qx "IP=$address" "$XDG_CONFIG_HOME/Quillory/Quillory.conf" || fail "the address prompt did not take $address"
xdotool mousemove --window "$main" 445 25 click 1   # Connect
sleep 1
xdotool mousemove --window "$main" 578 25 click 1   # Playlist
sleep 1
xdotool mousemove --window "$main" 60 107 click --repeat 2 --delay 80 1   # the first demo track
sleep 1.5
import -window root -crop 726x401+554+0 +repage "$shot"
echo "wrote $shot"
