#!/bin/sh
# Runs a command in a network of its own with a system bus and an avahi-daemon of its own, so that
# DNS-SD is real and nothing reaches the machine's network or its daemons:
#   in-avahi-netns.sh [--no-avahi] COMMAND [ARGUMENT...]
# The network has loopback and a veth pair (10.77.0.1/24 on qdnssd0, 10.77.0.2/24 on qdnssd1).
# Inside, QUILLORY_AVAHI_START holds the command that starts the daemon again after a test stopped it
# with `avahi-daemon -k`. Ends with the command's status, or 77 (skipped) where no network namespace
# can be made.
avahi=yes
if [ "$1" = "--no-avahi" ]; then avahi=no; shift; fi

skip() { echo "SKIP: $1"; exit 77; }
[ "$(id -u)" = 0 ] || skip "network namespaces need root"
for tool in ip unshare dbus-daemon avahi-daemon; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done
ns="quillory-dnssd-$$"
ip netns add "$ns" 2>/dev/null || skip "cannot make a network namespace"
# Whatever the command left running in the namespace (a player whose test crashed) ends with it.
trap 'ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null; ip netns del "$ns" 2>/dev/null' EXIT INT TERM

QUILLORY_AVAHI_START="avahi-daemon --no-drop-root --no-chroot --no-rlimits -D"
export QUILLORY_AVAHI_START avahi
ip netns exec "$ns" unshare -m sh -c '
    set -e
    # The bus and the daemon keep their sockets and pid files here: of this namespace only.
    mount -t tmpfs tmpfs /run/dbus
    mkdir -p /run/avahi-daemon
    mount -t tmpfs tmpfs /run/avahi-daemon
    ip link set lo up
    ip link add qdnssd0 type veth peer name qdnssd1
    ip addr add 10.77.0.1/24 dev qdnssd0
    ip addr add 10.77.0.2/24 dev qdnssd1
    ip link set qdnssd0 up
    ip link set qdnssd1 up
    dbus-daemon --system --fork
    stop() {
        avahi-daemon -k 2>/dev/null || true
        [ -f /run/dbus/pid ] && kill "$(cat /run/dbus/pid)" 2>/dev/null || true
    }
    trap stop EXIT
    if [ "$avahi" = yes ]; then
        $QUILLORY_AVAHI_START
        # Ready once it answers on the bus.
        i=0
        until avahi-daemon -c 2>/dev/null; do
            i=$((i + 1)); [ $i -gt 100 ] && { echo "avahi-daemon did not start" >&2; exit 1; }
            sleep 0.05
        done
    fi
    set +e
    "$@"
    status=$?
    exit $status
' in-avahi-netns "$@"
