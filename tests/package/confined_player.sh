#!/bin/sh
# The player as its user service runs it: the unit from the package, with all of its confinement,
# started by a real systemd user manager, playing a track from a media folder in the home folder to
# its end through a real PulseAudio server, then once more through ALSA. Run in the network of
# tests/discovery/in-avahi-netns.sh, it must also announce itself to that avahi-daemon over the
# system bus, as avahi-browse sees it.
#
# A user manager needs a system booted with systemd, which a build machine or a container often is
# not: the test makes one of its own in a private mount namespace (a /run/systemd/system, a /home
# and a /run/user seen by nothing else), which needs root. Exits 77 (skipped) without root, systemd,
# unshare or PulseAudio.
# Usage: confined_player.sh PLAYER_ROOT (the quillory-player package unpacked)
set -eu
root=$(cd "$1" && pwd)
skip() { echo "SKIP: $1"; exit 77; }
# The unit's PrivateTmp gives the service a /tmp and /var/tmp of its own, so a package unpacked
# below either cannot be started by it.
case "$root/" in
    /tmp/* | /var/tmp/*) skip "the package lies below $root, which the unit's private /tmp hides: build outside /tmp" ;;
esac

if [ -z "${QUILLORY_CONFINED_NS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "a private systemd user manager needs root"
    [ -x /usr/lib/systemd/systemd ] || skip "systemd is not installed"
    command -v unshare >/dev/null || skip "unshare is missing"
    command -v pulseaudio >/dev/null || skip "pulseaudio is missing"
    command -v gst-launch-1.0 >/dev/null || skip "gst-launch-1.0 is missing"
    # /run/user is where a user's runtime folder lives; an empty one is what a login would make.
    mkdir -p /run/user
    QUILLORY_CONFINED_NS=1 exec unshare --mount --propagation private sh "$0" "$@"
fi

# From here on, in the private mount namespace. The user manager makes its services' control groups
# under the one it starts in: a group of this run's own, so that runs side by side keep apart. In a
# network namespace (ip netns exec) /sys is a new one without the control groups: they are mounted
# again, the same hierarchies as the system's.
if [ ! -e /sys/fs/cgroup/cgroup.procs ] && [ ! -e /sys/fs/cgroup/systemd/cgroup.procs ]; then
    if grep -q '^[0-9]*:name=systemd:' /proc/self/cgroup; then
        mount -t tmpfs -o mode=755 tmpfs /sys/fs/cgroup
        mkdir /sys/fs/cgroup/systemd /sys/fs/cgroup/unified
        mount -t cgroup -o none,name=systemd cgroup /sys/fs/cgroup/systemd
        mount -t cgroup2 cgroup2 /sys/fs/cgroup/unified 2>/dev/null || rmdir /sys/fs/cgroup/unified
    else
        mount -t cgroup2 cgroup2 /sys/fs/cgroup
    fi
fi
groups=""
for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
    if [ -w "$hierarchy/cgroup.procs" ] && mkdir "$hierarchy/quillory-confined-$$" 2>/dev/null; then
        echo $$ >"$hierarchy/quillory-confined-$$/cgroup.procs"
        groups="$groups $hierarchy/quillory-confined-$$"
    fi
done
# /run becomes a mount point of its own, as it is on a system booted with systemd, so that service
# confinement keeps what is mounted under it.
mount --rbind /run /run
mkdir -p /run/systemd
mount -t tmpfs -o mode=755 tmpfs /run/systemd
mkdir /run/systemd/system
# What the system manager makes at boot, and service confinement mounts over what it hides.
mkdir -m 755 /run/systemd/inaccessible
(cd /run/systemd/inaccessible && : >reg && mkdir dir && mkfifo fifo && mknod chr c 0 0 && mknod blk b 0 0 &&
    python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("sock")' && chmod 0 reg dir fifo chr blk sock)
mount -t tmpfs -o mode=755 tmpfs /home
mount -t tmpfs -o mode=755 tmpfs /run/user

export HOME=/home/listener
export XDG_RUNTIME_DIR=/run/user/$(id -u)
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_HOME DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME/.config/systemd/user" "$HOME/Music"
mkdir -m 700 "$XDG_RUNTIME_DIR"
work=$HOME/work
mkdir "$work"
manager_pid=""
pulse_pid=""
finish() {
    [ -n "$manager_pid" ] && kill "$manager_pid" 2>/dev/null
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
    wait 2>/dev/null || true
    # The groups go once empty: this shell moves out, the manager's own go first.
    for group in $groups; do
        echo $$ >"${group%/*}/cgroup.procs" 2>/dev/null || true
        find "$group" -depth -type d -exec rmdir {} + 2>/dev/null || true
    done
}
trap finish EXIT
fail() {
    echo "FAIL: $1"
    for log in "$work/player.log" "$work/pulse.log" "$work/manager.log"; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 40 "$log"; }
    done
    systemctl --user status quillory-player --no-pager 2>&1 | tail -n 20 || true
    exit 1
}

# A track of a second and a half, in the media folder in the home folder.
gst-launch-1.0 -q audiotestsrc num-buffers=15 samplesperbuffer=4410 ! audio/x-raw,rate=44100,channels=2 \
    ! audioconvert ! vorbisenc ! oggmux ! filesink location="$HOME/Music/tone.ogg"

# The sound server, as a desktop session has it, with a sink that plays in real time into nothing.
pulseaudio --daemonize=no --disallow-exit --exit-idle-time=-1 --use-pid-file=no -n \
    --load="module-native-protocol-unix" --load="module-null-sink" --log-target=stderr \
    >"$work/pulse.log" 2>&1 &
pulse_pid=$!

/usr/lib/systemd/systemd --user --log-target=console --log-level=${QUILLORY_MANAGER_LOG_LEVEL:-notice} >"$work/manager.log" 2>&1 &
manager_pid=$!
i=0
until [ -S "$XDG_RUNTIME_DIR/pulse/native" ] && systemctl --user is-system-running >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && fail "the user manager or the sound server did not start"
    sleep 0.1
done

# The packaged unit, as installed, pointed at the unpacked player; only where its output goes is
# added, so that the test can read it (there is no journal here). The manager opens the file before
# it confines the player.
sed "s#^ExecStart=/usr/bin/quillory-player #ExecStart=$root/usr/bin/quillory-player #" \
    "$root/usr/lib/systemd/user/quillory-player.service" >"$HOME/.config/systemd/user/quillory-player.service"
grep -q "^ExecStart=$root/usr/bin/quillory-player " "$HOME/.config/systemd/user/quillory-player.service" ||
    fail "the unit's ExecStart is not /usr/bin/quillory-player"
mkdir "$HOME/.config/systemd/user/quillory-player.service.d"
cat >"$HOME/.config/systemd/user/quillory-player.service.d/log.conf" <<'EOF'
[Service]
StandardOutput=truncate:%h/work/player.log
StandardError=inherit
EOF
log=$work/player.log

# With an avahi-daemon of its own, the player listens where the daemon announces it.
if [ -n "${QUILLORY_AVAHI_START:-}" ]; then
    host=10.77.0.1
else
    host=127.0.0.1
fi

# play SINK_OPTIONS: starts the service with the given options, plays the track and waits for its end.
play() {
    cat >"$HOME/.config/quillory-player.env" <<EOF
QUILLORY_PLAYER_FOLDER=$HOME/Music
QUILLORY_PLAYER_OPTIONS=--listen $host:0 --name Confined $1
EOF
    systemctl --user daemon-reload
    # The last run's log goes first, so that nothing of it is read for this one's.
    systemctl --user stop quillory-player
    rm -f "$log"
    systemctl --user start quillory-player || fail "the service did not start"
    i=0
    until grep -q '^listening ' "$log" 2>/dev/null; do
        i=$((i + 1)); [ $i -gt 150 ] && fail "the confined player did not listen"
        sleep 0.1
    done
    port=$(sed -n 's/^listening [0-9.]*:\([0-9]*\).*/\1/p' "$log")
    # A client asks for the list, plays the one track and stays until it has ended.
    python3 - "$host" "$port" "$log" <<'EOF' || fail "no track end from the confined player"
import socket, sys, time
host, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
s = socket.create_connection((host, port), timeout=10)
s.sendall(b"00")
got = b""
while b"tone.ogg\r\n" not in got:
    chunk = s.recv(4096)
    if not chunk:
        sys.exit("the player closed the connection before its list")
    got += chunk
s.sendall(b"01tone.ogg")
deadline = time.monotonic() + 15
while time.monotonic() < deadline:
    with open(log, "rb") as f:
        if b"\ntrack-ended tone.ogg\n" in b"\n" + f.read():
            sys.exit(0)
    time.sleep(0.1)
sys.exit("the track never ended")
EOF
    grep -q '^warning no sound device' "$log" && fail "the confined player found no sound output"
    return 0
}

# The default output, as the unit runs it: the user's sound server (there is no sound card, so
# nothing else would play).
play ""
echo "played to its end through PulseAudio, confined"

if [ -n "${QUILLORY_AVAHI_START:-}" ]; then
    i=0
    until grep -q '^announced ' "$log"; do
        i=$((i + 1)); [ $i -gt 100 ] && fail "the confined player did not announce itself"
        sleep 0.1
    done
    avahi-browse --resolve --terminate --parsable _quillory._tcp >"$work/browse" 2>&1
    grep -q "^=;.*;Confined;_quillory._tcp;.*;$host;$port;" "$work/browse" ||
        { cat "$work/browse"; fail "avahi-browse does not see the confined player at $host:$port"; }
    echo "announced over the system bus, confined, as avahi-browse sees it"
fi

# ALSA, with the user's own configuration from the home folder: its null device, as there is no card.
printf 'pcm.!default { type plug slave.pcm "null" }\n' >"$HOME/.asoundrc"
play "--audio-sink=alsasink"
echo "played to its end through ALSA, confined"

# The confinement was in force: the home folder, and so the media, was read-only for the player.
state=$(systemctl --user show quillory-player -p ProtectHome -p ProtectSystem -p NoNewPrivileges --value | tr '\n' ' ')
[ "$state" = "read-only strict yes " ] || fail "the running service's confinement is \"$state\""
echo PASS
