#!/bin/sh
# Makes a few short tones with titles in their tags, for trying Quillory with quillory-player.
# Usage: tools/make-demo-media.sh OUTDIR
# Files that already exist are left alone, so running it again costs nothing.
set -eu

if [ $# -ne 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
outdir=$1

if ! command -v gst-launch-1.0 >/dev/null 2>&1; then
    echo "$0: gst-launch-1.0 not found (install gstreamer1.0-tools)" >&2
    exit 1
fi
mkdir -p "$outdir"

rate=44100
# make_tone FILE TITLE FREQUENCY WAVE SECONDS
make_tone() {
    target="$outdir/$1"
    if [ -e "$target" ]; then
        echo "kept $target"
        return
    fi
    # Written under a hidden name first, so an interrupted run leaves no half file to keep.
    partial="$outdir/.$1.part"
    # gst-launch wants the tag list quoted as a whole, with the quotes around each value escaped.
    tags="\"title=\\\"$2\\\",artist=\\\"Quillory demo\\\"\""
    gst-launch-1.0 -q \
        audiotestsrc wave="$4" freq="$3" volume=0.4 samplesperbuffer=$((rate / 10)) num-buffers=$(($5 * 10)) \
        ! "audio/x-raw,rate=$rate,channels=2" \
        ! taginject tags="$tags" \
        ! audioconvert ! vorbisenc ! oggmux ! filesink location="$partial"
    mv "$partial" "$target"
    echo "made $target"
}

make_tone "01-morning-bell.ogg" "Morning Bell" 660 sine 7
make_tone "02-low-hum.ogg" "Low Hum" 220 triangle 8
make_tone "03-evening-whistle.ogg" "Evening Whistle" 990 sine 6
