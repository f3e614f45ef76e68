#!/usr/bin/env bash
# Drives the graph editor in a real window through XTEST (xdotool): a node placed from the
# add-node menu, a link dragged between pins, a refused link with its message, the rubber
# band, copy and paste through the system clipboard read with xclip, plain text that pastes
# nothing, undo, a node's menu and a pin's menu with a row chosen, auto-arrange, and the tree
# panel beside the canvas.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../../../kui/desktop_script.sh"
start_demo "graph editor demo" "$demo"
# expect_counts TEXT: waits for a line of counts that begins with TEXT.
expect_counts() {
  for _ in $(seq 300); do grep -q "^$1" "$log" && return 0; sleep 0.2; done
  echo "missing in the demo's output: $1"; cat "$log"; tail -40 "$tmp/demo.err"; exit 1
}
expect_counts "nodes 12 links 3"
pin() { grep "^pin $1 " "$log" | head -1 | cut -d' ' -f3-; }
for _ in $(seq 300); do grep -q '^pin light_out' "$log" && break; sleep 0.2; done
read -r lx ly <<<"$(pin look_out)"
read -r cx cy <<<"$(pin camera_control)"
read -r px py <<<"$(pin light_out)"
shot start

# A right click on empty canvas opens the add-node menu; a search and Return add the node.
xdotool mousemove --sync 1180 40; send 2 xdotool click 3
shot menu
send 7 xdotool type --delay 60 'look at'
shot search
send 1 xdotool key Return
expect_counts "nodes 13 links 3 selected 1"

# A drag from the look-at output onto the camera's control input links them.
drag() {
  xdotool mousemove --sync "$1" "$2"; settle
  send 1 xdotool mousedown 1
  for k in 1 2 3 4 5 6; do
    xdotool mousemove --sync $(( $1 + ($3 - $1) * k / 6 )) $(( $2 + ($4 - $2) * k / 6 )); sleep 0.1
  done
  settle
}
drag "$lx" "$ly" "$cx" "$cy"
xdotool mouseup 1
expect_counts "nodes 13 links 4"

# A light cannot control a camera: the message shows at the pin and nothing is linked.
drag "$px" "$py" "$cx" "$cy"
expect "tooltip Node is not compatible with input pin"
shot refused
send 1 xdotool mouseup 1
settle
grep -q "links 5" "$log" && { echo "a refused link was made"; exit 1; }

# The rubber band over the whole canvas selects every node.
xdotool mousemove --sync 1250 775; send 1 xdotool mousedown 1
xdotool mousemove --sync 640 400; sleep 0.2; xdotool mousemove --sync 26 26; settle
shot band
xdotool mouseup 1
expect_counts "nodes 13 links 4 selected 13"

# Copy: the clipboard holds the marked payload; paste at the mouse adds a copy of each.
xdotool key ctrl+c
copied_payload() { copied=$(clipboard); [ ${#copied} -gt 100 ]; }
within 60 copied_payload || { echo "the clipboard holds '$copied'"; exit 1; }
printf '%s' "$copied" | grep -q '[A-Za-z0-9+/=]$' || { echo "the payload is not Base64 text"; exit 1; }
xdotool mousemove --sync 600 700; settle
xdotool key ctrl+v
expect_counts "nodes 26 links 8 selected 13"
shot pasted

# Plain text on the clipboard pastes nothing. xclip serves it in the foreground until it is
# ended here.
printf 'just text' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
clip_pid=$!
within 20 clipboard_is 'just text' || { echo "xclip does not hold the text"; exit 1; }
send 2 xdotool key ctrl+v
settle
grep -q "^nodes 39" "$log" && { echo "plain text pasted nodes"; exit 1; }
kill "$clip_pid"; wait "$clip_pid" 2>/dev/null || true

# Undo takes the paste back.
xdotool key ctrl+z
expect_counts "nodes 13 links 4 selected 0 groups 1 notes 1"
shot undone

# The lines the demo printed last: counts, the open menu, the positions.
last() { grep "^$1" "$log" | tail -1; }
# wait_change PREFIX OLD: waits (generously: frames are slow on CI) until the last line with the
# prefix differs from OLD.
wait_change() {
  for _ in $(seq 300); do [ "$(last "$1")" != "$2" ] && return 0; sleep 0.2; done
  echo "no change after: $2"; tail -20 "$log"; exit 1
}
# wait_counts NODES LINKS: waits (as generously) until the last counts show these numbers; a
# menu's right click changes the selection first, so a change of the line alone is not enough.
wait_counts() {
  for _ in $(seq 300); do
    read -r _ n _ l _ <<<"$(last nodes)"
    [ "$n" -eq "$1" ] && [ "$l" -eq "$2" ] && return 0
    sleep 0.2
  done
  return 1
}
read -r _ _ ex ey <<<"$(last 'node emitter')"
read -r _ item_h <<<"$(last item_height)"
read -r sfx sfy <<<"$(pin sim_forces)"

# The node menu of the emitter: its last row deletes the node and its two links.
before=$(last nodes)
read -r _ n0 _ l0 _ <<<"$before"
xdotool mousemove --sync "$ex" "$ey"; send 2 xdotool click 3
wait_change popup "popup none"
shot node_menu
read -r _ mx my mw mh <<<"$(last popup)"
xdotool mousemove --sync $(( mx + mw / 2 )) $(( my + mh - item_h / 2 )); send 2 xdotool click 1
wait_counts $(( n0 - 1 )) $(( l0 - 2 )) || { echo "delete from the node menu: $before -> $(last nodes)"; exit 1; }
read -r _ n1 _ l1 _ <<<"$(last nodes)"

# The simulation's Forces input: "Unlink All", its second row, removes the noise's link.
before=$(last nodes)
xdotool mousemove --sync "$sfx" "$sfy"; send 2 xdotool click 3
wait_change popup "popup none"
shot pin_menu
read -r _ mx my mw mh <<<"$(last popup)"
xdotool mousemove --sync $(( mx + mw / 2 )) $(( my + item_h + item_h / 2 )); send 2 xdotool click 1
wait_counts "$n1" $(( l1 - 1 )) || { echo "unlink from the pin menu: $before -> $(last nodes)"; exit 1; }
read -r _ n2 _ l2 _ <<<"$(last nodes)"

# Everything selected and arranged: the nodes move into columns.
xdotool mousemove --sync 640 40; send 2 xdotool click 1
before=$(last positions)
send 2 xdotool key ctrl+a
send 2 xdotool key alt+a
wait_change positions "$before"
shot arranged

# The tree beside the canvas, the selected nodes' rows highlighted.
xdotool key shift+t
expect "tree shown"
shot tree

stop_demo
echo "graph editor desktop test passed"
