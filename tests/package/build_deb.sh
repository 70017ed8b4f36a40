#!/bin/sh
# Builds the Debian package from the build folder's install rules, as make deb does, and holds it to
# Debian's rules: lintian must report neither an error nor a warning. Beside lintian: the file's
# name, the skin in the data folder with a twice-size twin for every picture, the player's GStreamer
# plug-ins among the dependencies, no RUNPATH in the programs, and the player's user service starting
# the player where the package puts it.
set -eu
build=$1
out=$2
stem=$3
fail() { echo "FAIL: $1"; exit 1; }

rm -rf "$out"
mkdir -p "$out"
# The suite runs after the build, so the package is made from what is built. Naming a generator that
# has no pre-install step spares make's walk over the whole tree (seconds of moc checks) first.
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" -D CPACK_CMAKE_GENERATOR=Ninja \
    >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; fail "cpack"; }
deb=$out/${stem}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$out"; fail "no $(basename "$deb")"; }
echo "built $(basename "$deb")"

lintian --fail-on error,warning "$deb" || fail "lintian"
echo "lintian: no errors, no warnings"

dpkg-deb -x "$deb" "$out/root"
images=$out/root/usr/share/quillory/Images
[ -f "$images/bg.gif" ] || fail "no skin in /usr/share/quillory/Images"
for picture in "$images"/*.gif; do
    case $picture in *@2x.gif) continue ;; esac
    [ -f "${picture%.gif}@2x.gif" ] || fail "$(basename "$picture") has no @2x twin"
done
depends=$(dpkg-deb -f "$deb" Depends)
for plugin in base good ugly bad; do
    echo "$depends" | grep -q "gstreamer1.0-plugins-$plugin" || fail "Depends lacks gstreamer1.0-plugins-$plugin"
done
for other in gstreamer1.0-libav gstreamer1.0-alsa gstreamer1.0-pulseaudio libqt6widgets6; do
    echo "$depends" | grep -q "$other" || fail "Depends lacks $other"
done
for program in "$out"/root/usr/bin/*; do
    if readelf -d "$program" | grep -q 'R.*PATH'; then
        fail "$(basename "$program") has a search path: $(readelf -d "$program" | grep 'R.*PATH')"
    fi
done
unit=$out/root/usr/lib/systemd/user/quillory-player.service
start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ "$start" = /usr/bin/quillory-player ] || fail "the user service starts \"$start\", not /usr/bin/quillory-player"
echo PASS
