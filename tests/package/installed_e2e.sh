#!/bin/sh
# The packages as installed: each unpacked into a throwaway root of its own, quillory-player and
# quillory are started from there, the window in a real X server. The window must come up with the
# skin from its root's /usr/share/quillory/Images, take a file list from the player, and leave its
# root's usr exactly as it was: nothing written there, not even for a moment (a file made and
# removed again changes its folder's time). A screenshot of the installed program is left in the
# build folder, and the per-user cache folder it makes is the one that the README and its manual
# page name.
set -eu
debs=$1
out=$2
source=$3
. "$(dirname "$0")/../e2e/xlib.sh"

begin_run

root=$work/root
dpkg -x "$(ls "$debs"/quillory_*.deb)" "$root"
dpkg -x "$(ls "$debs"/quillory-player_*.deb)" "$work/player-root"
snapshot() { (cd "$root" && find . -printf '%p %y %m %s %T@\n' | LC_ALL=C sort); }
snapshot >"$work/before"

# The player lists media files by their names; they need not play.
mkdir -p "$work/media"
: >"$work/media/first.ogg"
: >"$work/media/second.ogg"
start_player "$work/player-root/usr/bin/quillory-player" "$work/media"

# A home of its own, with settings that ask nothing and per-user folders of its own.
export HOME="$work/home"
export XDG_CACHE_HOME="$HOME/.cache"
use_own_folders "$port"
unset QT_QPA_PLATFORM
start_x

"$root/usr/bin/quillory" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window 726x91 150) || fail "no main window from the installed program"
pos=$(window_position "$main")
[ "$pos" = "554,0" ] || fail "main window at $pos, not at the top-right corner (554,0)"

# Dressed in the installed skin: the Connect face and the name plate's underline of bg.gif.
sleep 0.5
import -window root -crop 726x91+554+0 +repage "$work/shot.png"
cp "$work/shot.png" "$out/screenshot-installed.png"
same() { # same SHOT_CROP PICTURE PICTURE_CROP
    [ "$(compare -metric AE \( "$work/shot.png" -crop "$1" +repage \) \( "$2" -crop "$3" +repage \) null: 2>&1)" = 0 ]
}
images=$root/usr/share/quillory/Images
# (Left of the connection's mark in the face's top right corner.)
same 108x31+384+10 "$images/connect_1.gif" 108x31+0+0 || fail "the Connect button does not show the installed connect_1.gif"
same 94x1+397+80 "$images/bg.gif" 94x1+397+80 || fail "the window does not show the installed bg.gif"
echo "the installed program shows the installed skin"

# Connect: the player sends its list, which the program collects and shows.
xdotool mousemove --window "$main" 445 25 sleep 0.1 click 1
i=0
until grep -q '^list-sent 1 2' "$work/player.log"; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "the player never sent its list"
    sleep 0.1
done
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"

# The folder where it collected the list is the one that the README and its manual page name.
cache=$(cd "$XDG_CACHE_HOME" && find . -mindepth 1 -type d | LC_ALL=C sort | tail -n 1)
[ -n "$cache" ] || fail "the installed program made no cache folder under $XDG_CACHE_HOME"
cache="~/.cache/${cache#./}"
grep -qF "\`$cache\`" "$source/README.md" || fail "the README does not name the cache folder $cache"
zcat "$root/usr/share/man/man1/quillory.1.gz" | sed -n 's/^\.I //p' | grep -qxF "$cache" ||
    fail "quillory(1) does not name the cache folder $cache"
echo "the README and quillory(1) name the cache folder, $cache"

snapshot >"$work/after"
if ! diff "$work/before" "$work/after" >"$work/changes"; then
    cat "$work/changes"
    fail "the installed program wrote under the root's usr"
fi
echo "nothing written under usr"
echo PASS
