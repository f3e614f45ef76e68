#!/usr/bin/env bash
# Runs the toolkit demo in a real window and drives it through XTEST with xdotool: a menu with
# its submenu, a double click, a window dragged by its title, typed text, a shortcut, a tooltip
# and a dialog answered with Return. Screenshots go to $KUI_SHOTS when it is set.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../desktop_script.sh"
icons=$tmp/icons
mkdir -p "$icons"
draw() { convert -size 16x16 xc:none -fill white -stroke white "$@"; }
draw -draw "polygon 8,1 10,6 15,6 11,9 13,15 8,11 3,15 5,9 1,6 6,6" "PNG32:$icons/star.png"
draw -strokewidth 2 -draw "line 4,4 12,12" -draw "line 12,4 4,12" "PNG32:$icons/close.png"
draw -draw "polygon 5,4 11,8 5,12" "PNG32:$icons/scroll_right.png"
draw -draw "polygon 11,4 5,8 11,12" "PNG32:$icons/scroll_left.png"
draw -draw "polygon 4,11 8,5 12,11" "PNG32:$icons/scroll_up.png"
draw -draw "polygon 4,5 8,11 12,5" "PNG32:$icons/scroll_down.png"
draw -draw "polygon 8,2 14,8 8,14 2,8" "PNG32:$icons/keyframe_active.png"

start_demo "kui toolkit demo" "$demo" "$icons"

# The menu, its submenu, and a click on the submenu's first row, each input taken before the
# next. The submenu opens once the mouse has rested on its row for the toolkit's delay.
open_submenu_row() {
  click_at 100 107
  xdotool mousemove --sync 100 184; sleep 1.2
  shot menu
  xdotool mousemove --sync 200 184; settle; xdotool mousemove --sync 240 184; settle
  send 2 xdotool click 1
}
act_expect "menu smoke.fumo" open_submenu_row

# A double click reaches the toolkit as a second press in quick succession.
double_click() { xdotool mousemove --sync 300 330; settle; xdotool click --repeat 2 --delay 80 1; }
act_expect "kui press count 2" double_click

# A drag of the Layers window by its title: the press, each motion and the release in frames
# of their own.
drag_layers() {
  xdotool mousemove --sync 600 95; settle
  send 1 xdotool mousedown 1
  xdotool mousemove --sync 620 110; settle; xdotool mousemove --sync 660 150; settle
  send 1 xdotool mouseup 1
}
act_expect "layers at 600 135" drag_layers

# Typed text and a shortcut.
xdotool mousemove --sync 300 330
xdotool type --delay 50 abc
# A slow frame takes several characters at once: the frames' pieces make up what was typed.
typed() { grep '^text ' "$log" | cut -c6- | tr -d '\n'; }
typed_abc() { [ "$(typed)" = abc ]; }
within 60 typed_abc || { echo "the toolkit got '$(typed)', expected 'abc'"; exit 1; }
act_expect "command project-save" xdotool key ctrl+s

# A tooltip after resting on a button for the toolkit's delay.
xdotool mousemove --sync 150 167; sleep 1.2
shot tooltip

# The dialog box, answered with Return.
open_and_answer() {
  click_at 380 107
  shot dialog
  xdotool key Return
}
act_expect "dialog 0" open_and_answer
xdotool mousemove --sync 900 600
shot windows

stop_demo
grep -q 'texture ids out of order' "$log" && exit 1
echo "toolkit desktop test passed"
