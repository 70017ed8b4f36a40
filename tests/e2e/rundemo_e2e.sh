#!/bin/sh
# make run's launcher (tools/run-demo.sh) says the demo player listens only once it does: with the port
# it wants taken, it says so, naming that port, and the player takes a free port, which it prints and
# gives as the value to type at the first-run prompt; with the port free, the player listens there.
set -eu
exe=$1
player=$2
python=$3
here=$(dirname "$0")
launcher="$here/../../tools/run-demo.sh"
. "$here/xlib.sh"

begin_run
holder_pid=""
demo_pid=""
end_demo() {
    [ -n "$demo_pid" ] && stop_demo
    [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null || true
    end_run
}
trap end_demo EXIT INT TERM
fail_extra="launcher:$work/demo.out"

# A build folder of the test's own, so that the demo media and the player's log stay in it.
mkdir "$work/build"
ln -s "$exe" "$work/build/quillory"
ln -s "$player" "$work/build/quillory-player"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM
start_x

# Another program holds a port: it listens there and never answers.
"$python" -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1] + ".new", "w").write(str(s.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".new", sys.argv[1])
time.sleep(600)' "$work/held" &
holder_pid=$!
wait_file "$work/held" "the port holder"
held=$(cat "$work/held")

free_port() {
    "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs the launcher for port $1 and waits until it says where the player listens; sets listening.
run_demo() {
    rm -f "$work/demo.out"
    sh "$launcher" "$work/build" "$1" >"$work/demo.out" 2>&1 &
    demo_pid=$!
    i=0
    until grep -q "is listening on" "$work/demo.out"; do
        i=$((i + 1)); [ $i -gt 200 ] && fail "the launcher never said that the player listens"
        kill -0 "$demo_pid" 2>/dev/null || fail "the launcher ended"
        sleep 0.1
    done
    listening=$(sed -n 's/^The demo player is listening on 127\.0\.0\.1, port \([0-9]*\) .*/\1/p' "$work/demo.out")
    [ -n "$listening" ] || fail "no port in: $(cat "$work/demo.out")"
    # It really does: the port answers as the player does, with its list.
    "$python" -c '
import socket, sys
c = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=5)
c.sendall(b"00")
assert c.recv(5) == b"START", "no list from the port"' "$listening" || fail "port $listening does not answer as the player"
}

# Ends the window the launcher started, then the launcher, which ends its player.
stop_demo() {
    i=0
    while kill -0 "$demo_pid" 2>/dev/null && [ $i -lt 100 ]; do
        for pid in $(ps -o pid= --ppid "$demo_pid"); do
            [ "$(ps -o comm= -p "$pid")" = quillory ] && kill "$pid" 2>/dev/null || true
        done
        i=$((i + 1))
        sleep 0.1
    done
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
}

run_demo "$held"
grep -q "Port $held on 127.0.0.1 is already in use" "$work/demo.out" || fail "the port taken was not named"
[ "$listening" != "$held" ] || fail "the player claims the port that is taken"
grep -q "enter the address 127.0.0.1 and the port $listening" "$work/demo.out" || fail "the free port is not the one to type"
stop_demo
echo "port $held taken: the demo player took port $listening and said so"

wanted=$(free_port)
run_demo "$wanted"
[ "$listening" = "$wanted" ] || fail "the player listens on $listening, not on the free port $wanted"
grep -q "already in use" "$work/demo.out" && fail "a free port was called taken"
stop_demo
echo "port $wanted free: the demo player listens there"
echo PASS
