#!/usr/bin/env bash
# Draws Quillory's artwork: the skin in Images/ (each picture also at twice the size, as
# name@2x.gif, for screens of 1.5 device pixels per pixel and more), the built-in pictures in
# src/app/resources/ and the desktop icons in packaging/icons/.
# The outputs are committed; the build never runs this. Run it from anywhere:
#   bash tools/draw-skin.sh
# Needs ImageMagick, python3 and the DejaVu fonts (fonts-dejavu-core).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

if command -v magick >/dev/null 2>&1; then IM=(magick); else IM=(convert); fi

FONT_DIR=/usr/share/fonts/truetype/dejavu
SANS_BOLD=$FONT_DIR/DejaVuSans-Bold.ttf
SANS=$FONT_DIR/DejaVuSans.ttf
SERIF_BOLD=$FONT_DIR/DejaVuSerif-Bold.ttf
for f in "$SANS_BOLD" "$SANS" "$SERIF_BOLD"; do
    [[ -r $f ]] || { echo "missing font $f (install fonts-dejavu-core)" >&2; exit 1; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

IMAGES=Images
RES=src/app/resources
ICONS=packaging/icons/hicolor
mkdir -p "$IMAGES" "$RES"

# The skin is drawn once per scale: S device pixels for every pixel of the window, into files that
# end in $SUFFIX.gif. Every coordinate below is in window pixels; sm scales a drawing to S.
S=1
SUFFIX=
sm() { if (( S == 1 )); then printf '%s' "$1"; else python3 -S tools/skin/scale-mvg.py "$S" "$1"; fi; }

# Palette. Widgets drawn over the skin (labels, lists, check box) match these.
STRIP=#11151b        # left strip (white ">>" sits on it)
ACCENT=#f2a73b       # amber accent
ACCENT_HI=#ffc766
BAR_TOP=#2b3441      # top bar gradient
BAR_BOT=#1e252e
PANEL=#1b2129        # lower panel
DECK=#161b22         # recessed decks
EDGE_DARK=#0a0d11    # inset shadow
EDGE_LIGHT=#3a4552   # inset highlight
SLOT=#0c1015         # cut-out behind each button (face corners use it too)
LABEL_GREY=#808080   # lblTrack's own background
SCREEN=#0e1217       # behind the list boxes
PLATE=#c3ccd6        # light plate under the check box (default black text)
PLATE_HI=#e1e7ee
PLATE_LO=#8a96a3

FACE_BORDER=#07090c
FACE_TOP=#4c5868; FACE_BOT=#2c343f
FACE_HI=#77869a; FACE_LO=#1a2028
PRESS_TOP=#1b2129; PRESS_BOT=#2d3641
PRESS_SHADOW=#0b0e12; PRESS_LO=#3b4654
INK=#e8edf2          # symbols and words at rest
INK_SHADOW=#0a0d11
INK_PRESSED=$ACCENT_HI
LIT_TOP=#ffc35a; LIT_BOT=#d98614   # randomize_2: random mode on
LIT_INK=#2a1800

# face NAME W H STATE GLYPHKIND GLYPHARG [POINTSIZE]
#   NAME: the file's name without $SUFFIX.gif; W x H: the size in window pixels
#   STATE: rest | pressed | lit
#   GLYPHKIND: draw (GLYPHARG is MVG) or text (GLYPHARG is the word)
face() {
    local name=$1 w=$2 h=$3 state=$4 kind=$5 arg=$6 size=${7:-12}
    local out=$IMAGES/$name$SUFFIX.gif
    local x1=$((w - 1)) y1=$((h - 1)) x2=$((w - 2)) y2=$((h - 2))
    local pw=$((w * S)) ph=$((h * S))
    local top bot ink shadow off
    case $state in
        rest)    top=$FACE_TOP;  bot=$FACE_BOT;  ink=$INK;         shadow=$INK_SHADOW; off=0 ;;
        pressed) top=$PRESS_TOP; bot=$PRESS_BOT; ink=$INK_PRESSED; shadow=$INK_SHADOW; off=1 ;;
        lit)     top=$LIT_TOP;   bot=$LIT_BOT;   ink=$LIT_INK;     shadow=#ffe2a6;     off=1 ;;
    esac

    local glyph=(-size "${pw}x${ph}" xc:none -fill white)
    if [[ $kind == draw ]]; then
        glyph+=(-draw "$(sm "$arg")")
    else
        glyph+=(-font "$SANS_BOLD" -pointsize "$((size * S))" -gravity center -annotate +0+0 "$arg" -gravity northwest)
    fi

    local bevel
    if [[ $state == rest ]]; then
        bevel="stroke $FACE_HI line 3,1 $((w - 4)),1 line 1,3 1,$((h - 4))
               stroke $FACE_LO line 3,$y2 $((w - 4)),$y2 line $x2,3 $x2,$((h - 4))"
    elif [[ $state == pressed ]]; then
        bevel="stroke $PRESS_SHADOW line 2,1 $((w - 3)),1 line 2,2 $((w - 3)),2
               line 1,2 1,$((h - 3)) line 2,2 2,$((h - 3))
               stroke $PRESS_LO line 3,$y2 $((w - 4)),$y2 line $x2,3 $x2,$((h - 4))"
    else
        bevel="stroke #8a5208 line 2,1 $((w - 3)),1 line 1,2 1,$((h - 3))
               stroke #ffe7b0 line 3,$y2 $((w - 4)),$y2 line $x2,3 $x2,$((h - 4))"
    fi

    # A lit face also shows a bright lamp; the off face a dark one.
    local lamp=()
    if [[ $name == randomize_* ]]; then
        local ly=$((h / 2 + off)) lx=$((14 + off))
        if [[ $state == lit ]]; then
            lamp=(-draw "$(sm "stroke none fill #fff3c866 circle $lx,$ly $((lx + 7)),$ly
                  stroke #8a4c00 stroke-width 1 fill #fffbea circle $lx,$ly $((lx + 4)),$ly")")
        else
            lamp=(-draw "$(sm "stroke $FACE_BORDER stroke-width 1 fill #4e3c1f circle $lx,$ly $((lx + 4)),$ly
                  stroke none fill #8a7048 point $((lx - 1)),$((ly - 2))")")
        fi
    fi

    "${IM[@]}" -size "${pw}x${ph}" "xc:$SLOT" \
        -fill "$FACE_BORDER" -draw "$(sm "roundrectangle 0,0 $x1,$y1 4,4")" \
        \( -size "${pw}x${ph}" "gradient:$top-$bot" \
           \( -size "${pw}x${ph}" xc:black -fill white -draw "$(sm "roundrectangle 1,1 $x2,$y2 3,3")" \) \
           -alpha off -compose CopyOpacity -composite \) \
        -compose Over -composite \
        -draw "$(sm "fill none $bevel")" \
        \( "${glyph[@]}" -fill "$shadow" -colorize 100 \) -geometry "+$(((off + 1) * S))+$(((off + 1) * S))" -composite \
        \( "${glyph[@]}" -fill "$ink" -colorize 100 \) -geometry "+$((off * S))+$((off * S))" -composite \
        "${lamp[@]}" \
        +dither -colors 96 -strip "$out"
}

# Vector symbols, centred in a 61x31 face (centre pixel 30,15).
SYM_PLAY="polygon 25,7 25,23 38,15"
SYM_PAUSE="rectangle 23,8 27,22 rectangle 33,8 37,22"
SYM_STOP="rectangle 24,9 36,21"
SYM_BACK="rectangle 19,8 21,22 polygon 31,8 31,22 22,15 polygon 40,8 40,22 31,15"
SYM_NEXT="rectangle 39,8 41,22 polygon 29,8 29,22 38,15 polygon 20,8 20,22 29,15"
# Volume: a speaker with a plus or a minus, in a 61x17 face.
SPEAKER="rectangle 16,6 19,10 polygon 19,6 24,2 24,14 19,10"
SYM_UP="$SPEAKER rectangle 33,7 45,9 rectangle 38,2 40,14"
SYM_DOWN="$SPEAKER rectangle 33,7 45,9"

draw_buttons() {
    local s n
    for s in 1 2; do
        local st=rest; [[ $s == 2 ]] && st=pressed
        face "back_$s"     61 31 $st draw "$SYM_BACK"
        face "play_$s"     61 31 $st draw "$SYM_PLAY"
        face "pause_$s"    61 31 $st draw "$SYM_PAUSE"
        face "stop_$s"     61 31 $st draw "$SYM_STOP"
        face "next_$s"     61 31 $st draw "$SYM_NEXT"
        face "up_$s"       61 17 $st draw "$SYM_UP"
        face "down_$s"     61 17 $st draw "$SYM_DOWN"
        face "about_$s"    61 31 $st text "ABOUT" 11
        face "exit_$s"     61 31 $st text "EXIT" 11
        for n in connect playlist settings refresh; do
            face "${n}_$s" 122 31 $st text "${n^^}" 12
        done
    done
    face "randomize_1" 122 31 rest text "  RANDOM" 12
    face "randomize_2" 122 31 lit  text "  RANDOM" 12
}

# Icon motif: a "Q" whose ring holds a play triangle, on a dark rounded tile.
# icon SIZE OUT.png — coordinates scale with SIZE; 16 px gets its own tuning.
icon() {
    local s=$1 out=$2
    local f ring tri tail
    if (( s == 16 )); then
        f="roundrectangle 0,0 15,15 3,3"
        ring="stroke-width 2 circle 7.5,7.5 7.5,2.6"
        tri="polygon 6,5 6,10 10.2,7.5"
    else
        f=$(awk -v s="$s" 'BEGIN{r=s*0.19; printf "roundrectangle 0,0 %g,%g %g,%g", s-1, s-1, r, r}')
        ring=$(awk -v s="$s" 'BEGIN{c=s*0.465-0.5; printf "stroke-width %g circle %g,%g %g,%g", s*0.115, c, c, c, c-s*0.305}')
        tri=$(awk -v s="$s" 'BEGIN{printf "polygon %g,%g %g,%g %g,%g", s*0.37, s*0.31, s*0.37, s*0.59, s*0.61, s*0.45}')
    fi
    # The tail: a wedge from inside the ring out to the lower right corner.
    tail=$(awk -v s="$s" 'BEGIN{
        x1=s*0.55; y1=s*0.62; x2=s*0.91; y2=s*0.91; w1=s*0.16; w2=s*0.05
        if (s == 16) { w1 = 2.8; w2 = 1.2 }
        dx=x2-x1; dy=y2-y1; l=sqrt(dx*dx+dy*dy); nx=-dy/l; ny=dx/l
        printf "polygon %g,%g %g,%g %g,%g %g,%g", x1+nx*w1/2, y1+ny*w1/2, x2+nx*w2/2, y2+ny*w2/2,
            x2-nx*w2/2, y2-ny*w2/2, x1-nx*w1/2, y1-ny*w1/2 }')
    "${IM[@]}" -size "${s}x${s}" xc:none \
        \( -size "${s}x${s}" "gradient:#3d4a5b-#151a21" \
           \( -size "${s}x${s}" xc:black -fill white -draw "$f" \) \
           -alpha off -compose CopyOpacity -composite \) \
        -compose Over -composite \
        -fill none -stroke "$ACCENT" -draw "$ring" \
        -stroke none -fill "$ACCENT" -draw "$tail" \
        -fill "$INK" -draw "$tri" \
        -define png:exclude-chunks=date,time -strip "PNG32:$out"
}

draw_icons() {
    local s
    for s in 16 32 48 128; do
        icon "$s" "$WORK/icon-$s.png"
        mkdir -p "$ICONS/${s}x${s}/apps"
        cp "$WORK/icon-$s.png" "$ICONS/${s}x${s}/apps/org.quillory.Quillory.png"
    done
    # Palette frames: binary transparency, colours cut to 15 so that black
    # (under the mask) makes the 16th (4 bit) or 255 + black (8 bit).
    local frames=()
    for s in 32 48; do
        for n in 15 255; do
            "${IM[@]}" "$WORK/icon-$s.png" \
                \( -clone 0 -background "#2a3340" -alpha remove -alpha off +dither -colors "$n" \) \
                \( -clone 0 -alpha extract -threshold 50% \) \
                -delete 0 -alpha off -compose CopyOpacity -composite \
                -depth 8 "rgba:$WORK/icon-$s-$n.rgba"
        done
    done
    for s in 16 32 48; do
        "${IM[@]}" "$WORK/icon-$s.png" -depth 8 "rgba:$WORK/icon-$s.rgba"
    done
    python3 tools/skin/make-ico.py "$RES/quillory.ico" \
        "4:32:$WORK/icon-32-15.rgba" "4:48:$WORK/icon-48-15.rgba" \
        "8:32:$WORK/icon-32-255.rgba" "8:48:$WORK/icon-48-255.rgba" \
        "32:16:$WORK/icon-16.rgba" "32:32:$WORK/icon-32.rgba" "32:48:$WORK/icon-48.rgba"
}

# Inset recess: dark top/left edge, light bottom/right edge.
# recess X0 Y0 X1 Y1 FILL -> MVG
recess() {
    local x0=$1 y0=$2 x1=$3 y1=$4 fill=$5
    printf 'fill %s rectangle %d,%d %d,%d ' "$fill" "$x0" "$y0" "$x1" "$y1"
    printf 'fill %s rectangle %d,%d %d,%d rectangle %d,%d %d,%d ' "$EDGE_DARK" \
        "$x0" "$y0" "$x1" "$y0"  "$x0" "$y0" "$x0" "$y1"
    printf 'fill %s rectangle %d,%d %d,%d rectangle %d,%d %d,%d ' "$EDGE_LIGHT" \
        "$((x0 + 1))" "$y1" "$x1" "$y1"  "$x1" "$((y0 + 1))" "$x1" "$y1"
}

# Cut-out behind a button at X,Y (top-left, rounded down) of size W x H.
slot() {
    local x=$1 y=$2 w=$3 h=$4
    printf 'fill %s rectangle %d,%d %d,%d ' "$SLOT" "$((x - 2))" "$((y - 2))" "$((x + w + 1))" "$((y + h + 2))"
}

# Everything the two backgrounds share: regions, recesses, slots, the label
# well, the list wells and the check box plate. W x H is the picture size.
layout_mvg() {
    local w=$1 h=$2
    local r=$((w - 1)) b=$((h - 1))
    # Decks in the top bar.
    recess 27 3 373 87 "$DECK"
    recess 377 3 510 87 "$DECK"
    recess 514 3 "$((r - 6))" 87 "$DECK"
    # Buttons of the top bar.
    slot 32 9 61 31; slot 104 9 61 31; slot 168 9 61 31; slot 232 9 61 31
    slot 306 9 61 31; slot 306 44 61 17; slot 306 64 61 17
    slot 384 10 122 31
    slot 518 9 122 31; slot 518 48 122 31; slot 652 9 61 31; slot 652 48 61 31
    # Track label well: grey like the label, in a dark bezel.
    printf 'fill %s rectangle 30,42 292,82 ' "$SLOT"
    printf 'fill %s rectangle 32,44 290,80 ' "$LABEL_GREY"
    # Division between top bar and lower panel.
    printf 'fill %s rectangle 0,90 %d,90 ' "$EDGE_DARK" "$r"
    printf 'fill %s rectangle 0,91 %d,91 ' "$EDGE_LIGHT" "$r"
    # List wells.
    recess 9 97 715 223 "$SCREEN"
    printf 'fill %s rectangle 10,98 714,222 ' "$SLOT"
    printf 'fill %s rectangle 12,100 712,220 ' "$SCREEN"
    recess 9 225 715 351 "$SCREEN"
    printf 'fill %s rectangle 10,226 714,350 ' "$SLOT"
    printf 'fill %s rectangle 12,228 712,348 ' "$SCREEN"
    # Check box plate, light so the box's default dark text reads.
    printf 'fill %s rectangle 8,353 99,372 ' "$PLATE_LO"
    printf 'fill %s rectangle 8,353 98,353 rectangle 8,353 8,371 ' "$PLATE_HI"
    printf 'fill %s rectangle 9,354 98,371 ' "$PLATE"
    # Refresh and Randomize.
    recess 452 354 "$((r - 6))" "$((b - 7))" "$DECK"
    slot 458 358 122 31; slot 592 358 122 31
    # Left strip: all the folded window shows; dark under the white ">>".
    printf 'fill %s rectangle 0,0 24,90 ' "$STRIP"
    printf 'fill %s rectangle 24,0 24,90 ' "$ACCENT"
    # Window edge.
    printf 'fill none stroke %s stroke-width 1 rectangle 0,0 %d,%d stroke none ' "$FACE_BORDER" "$r" "$b"
}

draw_backgrounds() {
    # bg.gif: gradients, grip dots, the logo in the strip and the name plate.
    local dots="" y logo=$WORK/icon-$((16 * S)).png
    for y in 56 60 64 68 72 76 80; do
        dots+="fill #2e3846 rectangle 9,$y 10,$((y + 1)) rectangle 14,$y 15,$((y + 1)) "
    done
    for y in 22 26 30; do
        dots+="fill #2e3846 rectangle 9,$y 10,$((y + 1)) rectangle 14,$y 15,$((y + 1)) "
    done
    "${IM[@]}" -size $((726 * S))x$((401 * S)) "xc:$PANEL" \
        \( -size $((726 * S))x$((90 * S)) "gradient:$BAR_TOP-$BAR_BOT" \) -geometry +0+0 -composite \
        \( -size $((726 * S))x$((310 * S)) "gradient:$PANEL-#151a20" \) -geometry +0+$((91 * S)) -composite \
        -draw "$(sm "$(layout_mvg 726 401)")" \
        -draw "$(sm "$dots")" \
        "$logo" -geometry +$((4 * S))+$((3 * S)) -composite \
        -font "$SERIF_BOLD" -pointsize $((22 * S)) -gravity northwest \
        -fill "$EDGE_DARK" -annotate +$((397 * S))+$((53 * S)) "Quillory" \
        -fill "$ACCENT" -annotate +$((396 * S))+$((52 * S)) "Quillory" \
        -fill "$ACCENT" -draw "$(sm "rectangle 397,80 490,80")" \
        +dither -colors 128 -strip "$IMAGES/bg$SUFFIX.gif"
}

# background.gif: the same regions as bg.gif, flat, built into the program for when bg.gif is missing.
draw_builtin_background() {
    "${IM[@]}" -size 725x400 "xc:$PANEL" \
        -fill "$BAR_BOT" -draw "rectangle 0,0 724,89" \
        -draw "$(layout_mvg 725 400)" \
        +dither -colors 32 -strip "$RES/background.gif"
}

draw_splash() {
    # A quill, drawn lying along the x axis (nib at 0) and then turned upright:
    # two vanes with notches, barbs, and the shaft over them.
    local barbs="" x
    for x in 36 48 60 72 84 96 108 120 132; do
        barbs+="line $x,-1 $((x + 13)),-11 line $((x + 2)),1 $((x + 11)),8 "
    done
    local quill="push graphic-context translate 40,154 rotate -52
fill $ACCENT path 'M 22,0 C 36,-13 56,-20 66,-21 L 71,-12 L 78,-22 C 98,-24 110,-22 117,-19 L 121,-11 L 127,-18 C 145,-14 160,-8 172,0 Z'
fill #c98420 path 'M 22,0 C 42,9 66,13 88,14 L 93,7 L 99,13 C 128,12 154,7 172,0 Z'
stroke #b06f14 stroke-width 0.8 $barbs
stroke #fff1d0 stroke-width 2 line -14,0 172,0
stroke #fff8e8 stroke-width 3 line -14,0 22,0
pop graphic-context"
    "${IM[@]}" -size 400x172 "gradient:#2f3948-#12161c" \
        -fill none -stroke "$EDGE_LIGHT" -draw "rectangle 0,0 399,171" \
        -stroke "$FACE_BORDER" -draw "rectangle 1,1 398,170" -stroke none \
        -draw "$quill" \
        -font "$SERIF_BOLD" -pointsize 50 -gravity northwest \
        -fill "$EDGE_DARK" -annotate +153+45 "Quillory" \
        -fill "$INK" -annotate +151+43 "Quillory" \
        -fill "$ACCENT" -draw "rectangle 153,108 380,109" \
        -font "$SANS" -pointsize 13 -fill "#aab6c4" -annotate +153+118 "remote control for your media player" \
        -strip -sampling-factor 1x1 -quality 92 "$RES/splash.jpg"
}

draw_icons
for S in 1 2; do
    SUFFIX=; (( S > 1 )) && SUFFIX=@${S}x
    draw_buttons
    draw_backgrounds
done
draw_builtin_background
draw_splash
echo "drawn: $IMAGES/ (29 GIFs, and each @2x), $RES/{splash.jpg,background.gif,quillory.ico}, $ICONS/"
