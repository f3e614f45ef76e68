#!/usr/bin/env bash
# Runs the widget gallery in a real window under a virtual X server, opens a dropdown, the
# pick-one list and a colour picker through XTEST (xdotool), and captures the screen after each
# step with ImageMagick. Screenshots go to $KUI_SHOTS when it is set.
set -euo pipefail
gallery=$1
if [ -z "${FUMO_OWN_DISPLAY:-}" ]; then
  exec "$(dirname "$0")/../../own_display.sh" 1280x900x24 "$0" "$@"
fi
tmp=$(mktemp -d)
shots=${KUI_SHOTS:-$tmp}
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
icons=$tmp/icons
mkdir -p "$icons"
draw() { convert -size 16x16 xc:none -fill white -stroke white "$@"; }
draw -draw "polygon 8,1 10,6 15,6 11,9 13,15 8,11 3,15 5,9 1,6 6,6" "PNG32:$icons/star.png"
draw -draw "polygon 4,5 8,11 12,5" "PNG32:$icons/scroll_down.png"
draw -draw "polygon 11,4 5,8 11,12" "PNG32:$icons/scroll_left.png"
draw -draw "polygon 5,4 11,8 5,12" "PNG32:$icons/scroll_right.png"
draw -fill none -draw "rectangle 2,2 13,13" "PNG32:$icons/checkbox_false.png"
draw -draw "rectangle 2,2 13,13" "PNG32:$icons/checkbox_true.png"
draw -draw "polygon 5,4 11,8 5,12" "PNG32:$icons/expand_cell.png"
draw -draw "polygon 4,5 8,11 12,5" "PNG32:$icons/minimize_cell.png"
convert -size 16x16 xc:none "PNG32:$icons/blank.png"
draw -draw "circle 8,8 8,4" "PNG32:$icons/animation_curve_point.png"
draw -draw "rectangle 3,7 12,9" "PNG32:$icons/step_minus.png"
draw -draw "rectangle 3,7 12,9" -draw "rectangle 7,3 9,12" "PNG32:$icons/step_plus.png"
draw -fill none -draw "rectangle 4,7 11,13" -draw "line 6,7 6,3" -draw "line 6,3 10,3" -draw "line 10,3 10,7" "PNG32:$icons/locked.png"
draw -fill none -draw "rectangle 4,7 11,13" -draw "line 6,7 6,3" -draw "line 6,3 10,3" "PNG32:$icons/unlocked.png"
draw -draw "polygon 8,2 14,14 2,14" "PNG32:$icons/attention_small.png"
draw -fill none -draw "rectangle 3,5 10,12" -draw "line 8,3 13,3" -draw "line 13,3 13,8" "PNG32:$icons/external_link_small.png"
draw -fill none -draw "circle 7,7 7,3" -draw "line 10,10 14,14" "PNG32:$icons/search.png"
draw -draw "line 3,13 11,5" -draw "circle 12,4 12,2" "PNG32:$icons/color_picker.png"
draw -fill none -draw "arc 3,3 13,13 45,360" "PNG32:$icons/reset.png"
draw -fill none -draw "rectangle 3,3 10,10" -draw "rectangle 6,6 13,13" "PNG32:$icons/home_screen_copy.png"
draw -fill none -draw "polyline 2,5 6,5 7,3 13,3 13,13 2,13 2,5" "PNG32:$icons/open_finder.png"
draw -draw "polygon 10,2 10,14 4,8" "PNG32:$icons/range_handle_left.png"
draw -draw "circle 8,8 8,3" "PNG32:$icons/pin.png"
draw -draw "polygon 6,2 6,14 12,8" "PNG32:$icons/range_handle_right.png"

log=$tmp/gallery.log
"$gallery" "$icons" >"$log" 2>"$tmp/gallery.err" &
pid=$!
for _ in $(seq 150); do grep -q '^ready' "$log" && break; sleep 0.2; done
grep -q '^ready' "$log" || { cat "$tmp/gallery.err"; exit 1; }
wid=$(timeout 10 xdotool search --name "kui widget gallery" | head -1)
xdotool windowmove --sync "$wid" 0 0 || true
xdotool windowfocus --sync "$wid" || true
sleep 0.8
shot() { sleep 0.5; import -window root "$shots/$1.png"; }
shot gallery

# A dropdown opened on the press, then searched by a typed letter.
xdotool mousemove --sync 120 457; sleep 0.3; xdotool click 1; sleep 0.4
shot dropdown_open
xdotool type --delay 80 c; sleep 0.3
shot dropdown_search
xdotool key Escape; xdotool mousemove --sync 700 870; xdotool click 1; sleep 0.3

# The pick-one list.
xdotool mousemove --sync 200 545; sleep 0.3; xdotool click 1; sleep 0.4
xdotool type --delay 80 emit; sleep 0.3
shot list_search
xdotool key Escape; sleep 0.2; xdotool key Escape; sleep 0.3

# A colour picker from the first swatch, with a drag on its hue ring.
xdotool mousemove --sync 900 77; sleep 0.3; xdotool click 1; sleep 0.6
shot picker
grep -q . "$tmp/gallery.err" && { echo "the gallery wrote to stderr:"; head -20 "$tmp/gallery.err"; } || true
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "gallery captured in $shots"
