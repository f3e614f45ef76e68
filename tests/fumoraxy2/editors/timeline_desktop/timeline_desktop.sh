#!/usr/bin/env bash
# Drives the timeline demo's real window through XTEST (xdotool): Shift+click adds a key, a key
# is dragged, a rubber band selects two keys, a right-click opens a key's popup, Ctrl+C puts them on the X clipboard (read back
# with xclip) and Ctrl+V pastes them at the mouse, the ruler scrubs the play head and the loop
# band is moved, the curve view is switched on. Each step waits for the demo's printed state.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../../../kui/desktop_script.sh"
start_demo "timeline editor demo" "$demo"
# wait_for REGEX: the demo's latest state line matches (within 30 s: frames are slow on CI).
wait_for() {
  for _ in $(seq 300); do
    grep '^keys ' "$log" | tail -1 | grep -qE -- "$1" && return 0
    sleep 0.2
  done
  echo "no state line matches: $1"; tail -5 "$log"; tail -40 "$tmp/demo.err"; exit 1
}
for _ in $(seq 300); do grep -q '^lane 3 ' "$log" && break; sleep 0.2; done
read -r _ ox oy _ pps < <(grep '^origin ' "$log")
lane0=$(awk '/^lane 0 /{print $3}' "$log")
lane1=$(awk '/^lane 1 /{print $3}' "$log")
x_of() { awk -v o="$ox" -v p="$pps" -v t="$1" 'BEGIN { printf "%d", o + t * p + 1 }'; }
# press X Y, then move to X2 Y2 in steps, then release.
drag() {
  xdotool mousemove --sync "$1" "$2"; settle
  send 1 xdotool mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $(( $1 + ($3 - $1) * i / 8 )) $(( $2 + ($4 - $2) * i / 8 )); sleep 0.1
  done
  send 1 xdotool mouseup 1
}
wait_for '^keys 6 selected 0 time 0.0000'
shot timeline_start

# Shift+click in the first lane at 2 s adds a key there (2 s is frame 48).
xdotool mousemove --sync "$(x_of 2.0)" "$lane0"; settle
send 1 xdotool keydown shift; send 2 xdotool click 1; xdotool keyup shift
wait_for '^keys 7 .* times 0.5000 1.0000 1.5000 2.0000$'
shot key_added

# Drag the key at 0.5 s right by about a quarter of a second: it moves on whole frames.
drag "$(x_of 0.5)" "$lane0" "$(x_of 0.8)" "$lane0"
wait_for 'times 0\.(6|7)[0-9]{3} 1.0000 1.5000 2.0000$'
shot key_dragged

# A rubber band over the keys at 1 s and 1.5 s of the first lane.
drag "$(x_of 0.9)" $(( lane0 - 8 )) "$(x_of 1.6)" $(( lane0 + 6 ))
wait_for '^keys 7 selected 2 '
shot band_selected

# Copy: the X clipboard holds the typed payload with two 96-byte records.
send 2 xdotool key ctrl+c
copied_keys() { clipboard | grep -q '^NVK681I9ZQZRTZQX'; }
within 60 copied_keys || { echo "the clipboard holds '$(clipboard | head -c 60)'"; exit 1; }
clipboard > "$tmp/clip.txt"
python3 - "$tmp/clip.txt" <<'PY'
import base64, struct, sys
text = open(sys.argv[1]).read()
marker = "NVK681I9ZQZRTZQX"
assert text.startswith(marker), text[:40]
raw = base64.b64decode(text[len(marker):])
assert struct.unpack("<Q", raw[:8])[0] == 0x991e4f31b9b804d5, raw[:8].hex()
assert len(raw) == 8 + 2 * 96, len(raw)
print("clipboard holds 2 copied keys")
PY
# Paste with the mouse at 2.5 s: the earliest copied key lands there.
xdotool mousemove --sync "$(x_of 2.5)" "$lane0"; settle
send 2 xdotool key ctrl+v
wait_for "^keys 9 selected 2 .* 2.0000 2\\.50[0-9]{2} 3\\.00[0-9]{2}$"
shot pasted

# A right-click on a pasted key opens its popup.
xdotool mousemove --sync "$(x_of 2.5)" "$lane0"; send 2 xdotool click 3
shot key_popup
send 1 xdotool key Escape
xdotool mousemove --sync "$(x_of 5.0)" 500; send 2 xdotool click 1

# Scrub on the ruler: the play head follows the mouse to whole frames.
ruler=$(( oy - 16 ))
drag "$(x_of 0.2)" "$ruler" "$(x_of 1.0)" "$ruler"
wait_for 'time (0\.9[0-9]{3}|1\.0[0-9]{3}) playing 0'
shot scrubbed

# The loop band (2 s to 3 s along the ruler's lower edge) dragged by its body half a second right.
band=$(( oy - 11 ))
drag "$(x_of 2.5)" "$band" "$(x_of 3.0)" "$band"
wait_for 'loop 2\.(4|5)[0-9]{2} 3\.(4|5)[0-9]{2}'
shot loop_moved

# The curve view: the first toggle of the second tool-bar row.
xdotool mousemove --sync 211 41; send 2 xdotool click 1
wait_for ' curves 1 '
xdotool mousemove --sync 900 500
shot curve_view
stop_demo
echo "timeline desktop test passed"
