#!/usr/bin/env bash
# Drives the parameter panel in a real window through XTEST (xdotool): a slider dragged, a
# number typed, the override cycler stepped, the bounds window edited, a reset, a randomise
# with Ctrl+Shift, an undo, and the multi-node panel over three selected nodes.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../../../kui/desktop_script.sh"
start_demo "parameter panel demo" "$demo"
# wait_state PATTERN: waits for a state line matching the extended regular expression.
wait_state() {
  for _ in $(seq 300); do grep -qE "^scale $1" "$log" && return 0; sleep 0.2; done
  echo "no state line matching: scale $1"; grep '^scale' "$log" | tail -5; tail -40 "$tmp/demo.err"; exit 1
}
last_state() { grep '^scale' "$log" | tail -1; }
# centre WHAT: the middle of the reported place of a text or icon ("text Chaos scale"), once a
# whole frame has drawn it where the frames before did (a window that just opened may still
# be finding its place).
centre() {
  local line='' previous=''
  for _ in $(seq 300); do
    settle
    line=$(grep -F "at $1|" "$log" | tail -1 || true)
    if [ -n "$line" ] && [ "$line" = "$previous" ]; then
      read -r x y w h <<<"${line#*|}"
      echo "$(( x + w / 2 )) $(( y + h / 2 ))"
      return 0
    fi
    previous=$line
  done
  echo "never drawn in one place: $1" >&2; exit 1
}
# type_value X Y DIGITS: a click on the field at X Y, all of its text selected, the digits typed
# and Return, each input taken by the demo before the next is made.
type_value() {
  xdotool mousemove --sync "$1" "$2"
  send 2 xdotool click 1
  send 2 xdotool key ctrl+a
  send "${#3}" xdotool type --delay 80 "$3"
  send 1 xdotool key Return
}

wait_state "0.750000 intensity 0.000000 % override 0 bounds 0 10"
for _ in $(seq 300); do grep -q '^at text Chaos scale|' "$log" && break; sleep 0.2; done
shot parameters_start

# Dragging the slider to the right raises the value (300 pixels move the whole range).
read -r sx sy <<<"$(centre 'text 0.750000')"
xdotool mousemove --sync "$sx" "$sy"; send 1 xdotool mousedown 1
for k in 1 2 3 4 5 6; do xdotool mousemove --sync $(( sx + 5 * k )) "$sy"; sleep 0.1; done
send 1 xdotool mouseup 1
wait_state "(0\.[89]|[1-9])[0-9.]* intensity"
shot parameters_dragged

# A click without a drag types a value.
# The slider starts 196 pixels right of its label's text (184-pixel label cell, 4-pixel gap).
read -r ix iy <<<"$(centre 'text Chaos intensity')"
il=$(grep -F "at text Chaos intensity|" "$log" | tail -1)
read -r ilx _ _ _ <<<"${il#*|}"
type_value $(( ilx + 330 )) "$iy" 42
wait_state "[0-9.]+ intensity 42.000000 % override 0"

# The cycler left of the label steps none -> timeline -> pin -> none.
read -r lx ly <<<"$(centre 'text Chaos scale')"
label_line=$(grep -F "at text Chaos scale|" "$log" | tail -1)
read -r lbx _ _ _ <<<"${label_line#*|}"
cx=$(( lbx - 11 ))
click_at "$cx" "$ly"; wait_state "[0-9.]+ intensity 42.000000 % override 1"
shot parameters_timeline
click_at "$cx" "$ly"; wait_state "[0-9.]+ intensity 42.000000 % override 2"
click_at "$cx" "$ly"; wait_state "[0-9.]+ intensity 42.000000 % override 0"

# The label's menu opens the bounds window; an upper bound typed there is stored at once.
click_at "$lx" "$ly" 3
shot parameters_menu
read -r bx by <<<"$(centre 'text Set Bounds')"
click_at "$bx" "$by"
read -r ux uy <<<"$(centre 'text 10.000000')"
type_value "$ux" "$uy" 20
wait_state "[0-9.]+ intensity 42.000000 % override 0 bounds 0 20"
shot parameters_bounds
read -r rbx rby <<<"$(centre 'text Reset Bounds')"
click_at "$rbx" "$rby"
wait_state "[0-9.]+ intensity 42.000000 % override 0 bounds 0 10"
send 1 xdotool key Escape

# Reset brings the default back; Ctrl+Shift over the same cell randomises instead.
# The reset cell is the first of the three tail columns, 486 pixels right of the label's text.
rx=$(( lbx + 486 )); ry=$ly
click_at "$rx" "$ry"
wait_state "0.750000 intensity 42.000000 %"
before=$(last_state)
xdotool mousemove --sync "$rx" "$ry"; settle
send 2 xdotool keydown ctrl keydown shift
send 2 xdotool click 1
xdotool keyup shift keyup ctrl
for _ in $(seq 300); do [ "$(last_state)" != "$before" ] && break; sleep 0.2; done
[ "$(last_state)" != "$before" ] || { echo "randomise changed nothing"; exit 1; }
shot parameters_randomised

# Undo takes the randomised value back.
click_at 640 780
send 2 xdotool key ctrl+z
wait_state "0.750000 intensity 42.000000 %"

# Three selected nodes of one type share one panel.
send 1 xdotool key F2
for _ in $(seq 300); do grep -q '^at text (Editing 3 Nodes)|' "$log" && break; sleep 0.2; done
grep -q '^at text (Editing 3 Nodes)|' "$log" || { echo "no multi-node panel"; exit 1; }
shot parameters_multi

stop_demo
echo "parameter panel desktop test passed"
