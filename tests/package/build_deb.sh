#!/bin/sh
# Builds the two Debian packages from the build folder's install rules, as make deb does, and holds
# them to Debian's rules: lintian must report neither an error nor a warning, and with every check
# on (--pedantic --display-info) no hardening tag. Beside lintian: the files' names; the window's
# package without the playback stack and the player's without the window toolkit; the skin with a
# twice-size twin for every picture; the programs hardened (BIND_NOW, read-only relocations, the
# stack protector, checked functions, no .comment) and without RUNPATH; no file outside both
# packages; each package unpacked alone into a root of its own, and its program started from there.
# Usage: build_deb.sh BUILD OUT DEB_VERSION VERSION
set -eu
build=$1
out=$2
version=$3
program_version=$4
arch=$(dpkg --print-architecture)
fail() { echo "FAIL: $1"; exit 1; }

rm -rf "$out"
mkdir -p "$out"
# The suite runs after the build, so the package is made from what is built. Naming a generator that
# has no pre-install step spares make's walk over the whole tree (seconds of moc checks) first.
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" -D CPACK_CMAKE_GENERATOR=Ninja \
    >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
client=$out/quillory_${version}_$arch.deb
player=$out/quillory-player_${version}_$arch.deb
for deb in "$client" "$player"; do
    [ -f "$deb" ] || { ls "$out"; fail "no $(basename "$deb")"; }
done
echo "built $(basename "$client") and $(basename "$player")"

# An install rule that names no package of the two would leave its file out of both.
cmake -DCMAKE_INSTALL_COMPONENT=Unspecified -DCMAKE_INSTALL_PREFIX="$out/unspecified" \
    -P "$build/cmake_install.cmake" >/dev/null
[ ! -e "$out/unspecified" ] || fail "installed by neither package: $(cd "$out/unspecified" && find . -type f)"

# One run for both: errors and warnings fail it, and every other tag is shown to look for hardening.
lintian --fail-on error,warning --pedantic --display-info "$client" "$player" >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log"; fail "lintian"; }
echo "lintian: no errors, no warnings"
if grep -E 'hardening|unneeded-section' "$out/lintian.log"; then
    fail "lintian finds the programs not hardened"
fi
echo "lintian --pedantic --display-info: no hardening tag"

client_depends=$(dpkg-deb -f "$client" Depends)
player_depends=$(dpkg-deb -f "$player" Depends)
for plugin in plugins-base plugins-good plugins-ugly plugins-bad libav alsa pulseaudio; do
    echo "$player_depends" | grep -q "gstreamer1.0-$plugin" || fail "the player does not depend on gstreamer1.0-$plugin"
done
echo "$client_depends" | grep -q libqt6widgets6 || fail "the window does not depend on libqt6widgets6"
echo "$client_depends" | grep -q gstreamer && fail "the window depends on GStreamer: $client_depends"
echo "$player_depends" | grep -Eq 'libqt6(widgets|gui)' && fail "the player depends on the window toolkit: $player_depends"
[ "$(dpkg-deb -f "$client" Suggests)" = quillory-player ] || fail "the window does not suggest quillory-player"

# Each package alone in a root of its own.
dpkg-deb -x "$client" "$out/client"
dpkg-deb -x "$player" "$out/player"
[ "$(ls "$out/client/usr/bin")" = quillory ] || fail "the window's package has programs: $(ls "$out/client/usr/bin")"
[ "$(ls "$out/player/usr/bin")" = quillory-player ] || fail "the player's package has programs: $(ls "$out/player/usr/bin")"
images=$out/client/usr/share/quillory/Images
[ -f "$images/bg.gif" ] || fail "no skin in /usr/share/quillory/Images"
for picture in "$images"/*.gif; do
    case $picture in *@2x.gif) continue ;; esac
    [ -f "${picture%.gif}@2x.gif" ] || fail "$(basename "$picture") has no @2x twin"
done
for path in usr/share/applications/org.quillory.Quillory.desktop usr/share/metainfo/org.quillory.Quillory.metainfo.xml \
    usr/share/man/man1/quillory.1.gz usr/share/doc/quillory/copyright; do
    [ -f "$out/client/$path" ] || fail "the window's package lacks /$path"
done
for path in usr/lib/systemd/user/quillory-player.service usr/share/doc/quillory-player/quillory-player.env \
    usr/share/man/man1/quillory-player.1.gz usr/share/doc/quillory-player/copyright; do
    [ -f "$out/player/$path" ] || fail "the player's package lacks /$path"
done

for program in "$out/client/usr/bin/quillory" "$out/player/usr/bin/quillory-player"; do
    name=$(basename "$program")
    dynamic=$(readelf -d "$program")
    echo "$dynamic" | grep -q 'R.*PATH' && fail "$name has a search path: $(echo "$dynamic" | grep 'R.*PATH')"
    echo "$dynamic" | grep -q 'BIND_NOW' || fail "$name is not linked with -z now"
    readelf -lW "$program" | grep -q GNU_RELRO || fail "$name has no read-only relocations"
    symbols=$(nm -D "$program")
    echo "$symbols" | grep -q ' U __stack_chk_fail' || fail "$name has no stack protector"
    echo "$symbols" | grep -Eq ' U __[a-z]+_chk(@|$)' || fail "$name calls no checked function (_FORTIFY_SOURCE)"
    readelf -SW "$program" | grep -q '\.comment' && fail "$name has a .comment section"
done
echo "both programs hardened"

# Started from their own roots, both programs report the project's version, and the player listens.
said=$(QT_QPA_PLATFORM=offscreen "$out/client/usr/bin/quillory" --version)
[ "$said" = "Quillory $program_version" ] || fail "quillory --version says \"$said\""
said=$("$out/player/usr/bin/quillory-player" --version)
[ "$said" = "quillory-player $program_version" ] || fail "quillory-player --version says \"$said\""
mkdir -p "$out/media"
"$out/player/usr/bin/quillory-player" --listen 127.0.0.1:0 --audio-sink fakesink "$out/media" >"$out/player.log" 2>&1 &
pid=$!
i=0
until grep -q '^listening ' "$out/player.log" 2>/dev/null; do
    i=$((i + 1))
    [ $i -gt 100 ] && { kill $pid; cat "$out/player.log"; fail "the unpacked player did not start"; }
    sleep 0.1
done
kill $pid

unit=$out/player/usr/lib/systemd/user/quillory-player.service
start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ "$start" = /usr/bin/quillory-player ] || fail "the user service starts \"$start\", not /usr/bin/quillory-player"
echo PASS
