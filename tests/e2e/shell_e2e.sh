#!/bin/sh
# The real program in a real X server: the splash first, then the short main window at the top-right
# corner, 726 x 91; a screenshot of it is left in the build folder.
set -eu
exe=$1
out=$2
. "$(dirname "$0")/xlib.sh"

begin_run

# Folders of its own with both settings, so no prompt comes and the kept playlist stays in them.
use_own_folders 7433
unset QT_QPA_PLATFORM
start_x

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!

splash=$(wait_window 400x172 100) || { echo "FAIL: no splash window"; cat "$work/app.log"; exit 1; }
echo "splash window $splash at $(window_position "$splash")"
[ "$(window_position "$splash")" = "440,314" ] || { echo "FAIL: splash not centred"; exit 1; }

main=$(wait_window 726x91 60) || { echo "FAIL: no 726x91 main window"; cat "$work/app.log"; exit 1; }
[ -z "$(window_of_size 400x172)" ] || { echo "FAIL: splash still shown with the main window"; exit 1; }
pos=$(window_position "$main")
echo "main window $main at $pos"
[ "$pos" = "554,0" ] || { echo "FAIL: main window at $pos, not at the top-right corner (554,0)"; exit 1; }

sleep 0.5
import -window root -crop 726x91+554+0 +repage "$out/screenshot-main.png"
echo "screenshot: $out/screenshot-main.png"
kill -0 "$app_pid" || { echo "FAIL: the program ended"; exit 1; }
echo PASS
