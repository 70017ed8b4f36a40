#!/bin/sh
# How a run ends while a list transfer is under way (a remote that sends a large list slowly):
# - a second start on the same display raises and unfolds the first and ends with 0, leaving the
#   first one's scratch file, its playlist and its settings as they were;
# - SIGTERM, SIGINT and SIGHUP each end the program within a second, as Exit's Yes does: the scratch
#   file is gone, the saved playlist is whole, and the status is the signal's own;
# - a real session manager (xsm): a checkpoint leaves the run alone, a logout ends it as above.
set -eu
exe=$1
python=$2
here=$(dirname "$0")
. "$here/xlib.sh"

begin_run
fail_extra="second start:$work/second.log"
remote_pid=""
end_ending() { [ -n "$remote_pid" ] && kill "$remote_pid" 2>/dev/null || true; end_run; }
trap end_ending EXIT INT TERM

"$python" "$here/slow_remote.py" "$work/port" &
remote_pid=$!
wait_file "$work/port" "the slow remote"
use_own_folders "$(cat "$work/port")"
export XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# A copy of the program with no build tree beside it runs as installed: its scratch file is in
# $XDG_CACHE_HOME, where no other test's run can touch it.
mkdir "$work/bin"
cp "$exe" "$work/bin/quillory"
ln -s "$(dirname "$exe")/Images" "$work/bin/Images"

# A saved playlist of two entries (the playlist file's own layout, sealed with its SHA-256).
mkdir -p "$XDG_DATA_HOME/Quillory"
"$python" - "$XDG_DATA_HOME/Quillory/playlist.bin" <<'PY'
import hashlib, struct, sys
body = b"Quillory playlist\n" + struct.pack(">III", 1, 1, 2)
for entry in (b"first.ogg", b"second.ogg"):
    body += struct.pack(">I", len(entry)) + entry
open(sys.argv[1], "wb").write(body + hashlib.sha256(body).digest())
PY
playlist="$XDG_DATA_HOME/Quillory/playlist.bin"
kept() { sha256sum "$playlist" "$XDG_CONFIG_HOME/Quillory/Quillory.conf"; stat -c '%n %Y %i' "$playlist" "$XDG_CONFIG_HOME/Quillory/Quillory.conf"; }
kept >"$work/kept"

unset QT_QPA_PLATFORM
start_x

scratch() { find "$XDG_CACHE_HOME" -name tracks.temp 2>/dev/null | head -n 1; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }

# Starts the program (signals at their default, as a shell's background job would not have them),
# then begins a transfer.
start_transfer() {
    env --default-signal=INT,HUP,TERM "$work/bin/quillory" >"$work/app.log" 2>&1 &
    app_pid=$!
    begin_transfer
}

# Clicks the splash away, presses Connect and waits until the scratch file holds 1 MB of the list.
begin_transfer() {
    splash=$(wait_window 400x172 100) || fail "no splash window"
    xdotool mousemove --window "$splash" 200 80 click 1
    main=$(wait_window 726x91 100) || fail "no main window"
    sleep 0.2
    xdotool mousemove --window "$main" 445 25 sleep 0.1 click 1
    i=0
    while :; do
        file=$(scratch)
        [ -n "$file" ] && [ "$(size_of "$file")" -gt 1048576 ] && break
        i=$((i + 1)); [ $i -gt 150 ] && fail "no list transfer under way"
        sleep 0.1
    done
}

# --- A second start mid-transfer.
start_transfer
xdotool mousemove --window "$main" 10 40 click 1
[ -n "$(wait_window 25x91 50)" ] || fail "the window did not fold"
before=$(stat -c '%i %s' "$file")
set +e
"$work/bin/quillory" >"$work/second.out" 2>"$work/second.log"
second=$?
set -e
[ "$second" = 0 ] || fail "the second start ended with $second, not 0"
grep -q "already running" "$work/second.log" || fail "the second start did not say that one is running"
[ -z "$(wait_window 726x91 50)" ] && fail "the first window was not unfolded"
after=$(stat -c '%i %s' "$file" 2>/dev/null) || fail "the second start removed the first one's scratch file"
[ "${before% *}" = "${after% *}" ] || fail "the scratch file was replaced"
[ "${after#* }" -ge "${before#* }" ] || fail "the scratch file was cut short"
kept | cmp -s - "$work/kept" || fail "the second start touched the playlist or the settings"
kill -0 "$app_pid" 2>/dev/null || fail "the first program ended"
echo "a second start raised the first and touched nothing"
kill -TERM "$app_pid"
wait "$app_pid" || true
app_pid=""

# --- Each ending signal mid-transfer.
for pair in TERM:15 INT:2 HUP:1; do
    signal=${pair%:*}
    start_transfer
    kill -s "$signal" "$app_pid"
    i=0
    while kill -0 "$app_pid" 2>/dev/null; do
        i=$((i + 1)); [ $i -gt 10 ] && fail "SIG$signal: the program was still running after a second"
        sleep 0.1
    done
    set +e
    wait "$app_pid"
    status=$?
    set -e
    app_pid=""
    [ "$status" = $((128 + ${pair#*:})) ] || fail "SIG$signal: status $status"
    [ -z "$(scratch)" ] || fail "SIG$signal: the scratch file $(scratch) was left behind"
    kept | cmp -s - "$work/kept" || fail "SIG$signal: the saved playlist changed"
    echo "SIG$signal ended the run within a second and left no scratch file"
done

# --- The session manager: a checkpoint leaves the run alone, a logout ends it as Exit's Yes does.
# xsm starts the program as a client of its session; SIGUSR1 makes it checkpoint the session and
# SIGTERM makes it shut the session down (save yourself for shutdown, then die).
if ! command -v xsm >/dev/null || ! command -v iceauth >/dev/null; then
    echo "SKIP: the session manager part needs xsm (x11-session-utils) and iceauth (x11-xserver-utils)"
    echo PASS
    exit 0
fi
export HOME="$work/home"
mkdir -p "$HOME"
echo "$work/bin/quillory" >"$HOME/.xsmstartup"
xsm >"$work/xsm.log" 2>&1 &
xsm_pid=$!
fail_extra="session manager:$work/xsm.log"
end_session() { kill "$xsm_pid" 2>/dev/null || true; end_ending; }
trap end_session EXIT INT TERM
begin_transfer
app_pid=$(ps -eo pid=,args= | awk -v exe="$work/bin/quillory" '$2 == exe { print $1 }')
[ -n "$app_pid" ] || fail "the session manager did not start the program"
kill -USR1 "$xsm_pid"
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "a checkpoint ended the program"
[ -n "$(scratch)" ] || fail "a checkpoint gave up the transfer"
echo "a checkpoint of the session left the run alone"
kill -TERM "$xsm_pid"
i=0
while kill -0 "$app_pid" 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 50 ] && fail "logout: the program was still running after 5 seconds"
    sleep 0.1
done
app_pid=""
[ -z "$(scratch)" ] || fail "logout: the scratch file $(scratch) was left behind"
kept | cmp -s - "$work/kept" || fail "logout: the saved playlist changed"
echo "logging out of the session ended the run and left no scratch file"
echo PASS
