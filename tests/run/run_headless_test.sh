#!/usr/bin/env bash
# Runs ./run as a newcomer on a machine without a display would, and checks what it promises:
# status 0, a capture of each of the sixteen pictures, and the labelled contact sheet.
#
#   run_headless_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
out=$source_dir/build/run
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$source_dir/run" || status=$?
((status == 0)) || fail "./run ended with status $status"

# Each frame shows another picture, or the same one at another place (8 and 14): sixteen
# captures of one size with sixteen different pixel signatures.
sizes=()
signatures=()
for frame in $(seq -w 1 16); do
    file=$out/frame$frame.png
    if [[ ! -s $file ]]; then
        fail "no capture $file"
        continue
    fi
    read -r size signature < <(identify -format '%wx%h %#\n' "$file")
    sizes+=("$size")
    signatures+=("$signature")
done
(($(printf '%s\n' "${sizes[@]}" | sort -u | wc -l) == 1)) ||
    fail "the captures differ in size: ${sizes[*]}"
distinct=$(printf '%s\n' "${signatures[@]}" | sort -u | wc -l)
((distinct == 16)) || fail "$distinct different captures among the sixteen, not 16"

# Four tiles of 216 + 2 * 6 pixels a row; under each tile its label, drawn in light grey on
# the darker grey background.
sheet=$out/contact-sheet.png
if [[ ! -s $sheet ]]; then
    fail "no contact sheet $sheet"
else
    width=$(identify -format '%w' "$sheet")
    ((width == 4 * (216 + 12))) || fail "the contact sheet is $width pixels wide, not 912"
    # The first row's labels lie below its 173-pixel tiles: count the light pixels there (about
    # 600 for four labels, none without them).
    light=$(convert "$sheet" -crop "$width"x16+0+182 +repage -colorspace Gray -threshold 50% \
        -format '%[fx:int(mean*w*h+0.5)]' info:)
    ((light > 100)) || fail "the contact sheet's first row has no labels ($light light pixels)"
fi

((failures == 0)) && echo "./run: status 0, sixteen captures, a labelled contact sheet"
((failures == 0))
