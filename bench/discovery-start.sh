#!/bin/sh
# The window's start-up with and without avahi-daemon, side by side (see DiscoveryStartBench.cpp):
#   bench/discovery-start.sh BUILD_FOLDER [RUNS]
# Needs root for the network namespaces of the last two rows.
build=${1:-build}
runs=${2:-20}
here=$(dirname "$0")
bench="$build/quillory_discovery_bench"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/quillory-bench "$bench" --runs "$runs"
sh "$here/../tests/discovery/in-avahi-netns.sh" --no-avahi "$bench" --runs "$runs"
sh "$here/../tests/discovery/in-avahi-netns.sh" "$bench" --runs "$runs"
