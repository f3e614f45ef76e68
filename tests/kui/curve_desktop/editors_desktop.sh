#!/usr/bin/env bash
# Drives the curve editor and the colour-gradient editor in a real window through XTEST
# (xdotool): a double click adds a curve key that is then dragged; a gradient stop is dragged,
# one is added by a click on the strip and deleted with Delete; a stop's colour is copied and
# pasted through the X clipboard (xclip); the eyedropper samples four colour stripes.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../desktop_script.sh"
start_demo "kui editors demo" "$demo" editors
expect_prefix() {  # waits for a line starting with the text; prints the newest such line
  for _ in $(seq 300); do
    if grep -q -- "^$1" "$log"; then grep -- "^$1" "$log" | tail -1; return 0; fi
    sleep 0.2
  done
  echo "missing in the demo's output: $1..."; cat "$log"; tail -40 "$tmp/demo.err"; exit 1
}
# wait_new PREFIX: waits for a line with that prefix after the lines seen so far.
seen=0
mark() { seen=$(wc -l <"$log"); }
wait_new() {
  for _ in $(seq 300); do
    line=$(tail -n +$((seen + 1)) "$log" | grep -- "^$1" | tail -1 || true)
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.2
  done
  echo "missing in the demo's output after line $seen: $1..."; cat "$log"; tail -40 "$tmp/demo.err"; exit 1
}
read -r _ _ cx cy cw ch _ sx sy sw sh <<<"$(expect_prefix "places")"
expect_prefix "curve keys 3" >/dev/null
expect_prefix "gradient stops 2" >/dev/null
shot editors_start

# A double click on empty canvas at position 0.3, value 0.6 adds a key there.
kx=$((cx + cw * 3 / 10)); ky=$((cy + ch * 4 / 10))
mark
xdotool mousemove --sync $kx $ky; settle; xdotool click --repeat 2 --delay 60 1
line=$(wait_new "curve keys 4")
python3 - "$line" <<'PY'
import sys
keys = [tuple(map(float, k.split(","))) for k in sys.argv[1].split()[3:]]
assert any(abs(p - 0.3) < 0.02 and abs(v - 0.6) < 0.02 for p, v in keys), keys
PY
shot curve_key_added

# Drag it: press, move until the editor reports the drag, then 60 px right and 52 px up.
mark
send 1 xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  xdotool mousemove --sync $((kx + step)) $ky; sleep 0.1
  tail -n +$((seen + 1)) "$log" | grep -q "^curve dragging" && break
done
wait_new "curve dragging" >/dev/null
for step in 1 2 3 4 5 6; do xdotool mousemove --sync $((kx + 10 + step * 10)) $((ky - step * 9)); sleep 0.1; done
send 1 xdotool mouseup 1
line=$(wait_new "curve keys 4")
python3 - "$line" <<'PY'
import sys
keys = [tuple(map(float, k.split(","))) for k in sys.argv[1].split()[3:]]
# The key follows the pointer from the frame the drag began: 60 px of 500 right, 54 of 260 up.
assert any(0.39 < p < 0.45 and 0.76 < v < 0.84 for p, v in keys), keys
assert not any(abs(p - 0.3) < 0.02 and abs(v - 0.6) < 0.02 for p, v in keys), keys
PY
shot curve_key_dragged

# The generator window of the editor, with its preview in the canvas.
mark
xdotool mousemove --sync 700 500; settle; xdotool key g
wait_new "generator open" >/dev/null
shot curve_generator
mark
xdotool key h
wait_new "generator closed" >/dev/null

# Drag stop 0's handle (under the strip's left end) 150 px right.
hy=$((sy + sh + sh / 2))
mark
# The press is taken, and a frame after it drawn, before the moves.
xdotool mousemove --sync $sx $hy; send 1 xdotool mousedown 1; settle
for step in 1 2 3 4 5 6; do xdotool mousemove --sync $((sx + step * 25)) $hy; sleep 0.1; done
send 1 xdotool mouseup 1
line=$(wait_new "gradient stops 2")
case "$line" in *" 0.30=0/0/0 "*) ;; *) echo "stop 0 not at 0.30: $line"; exit 1 ;; esac
shot gradient_stop_dragged

# A click on the strip at 0.7 adds a stop of the colour shown there; Delete removes it again.
mark
click_at $((sx + sw * 7 / 10)) $((sy + sh / 3))
line=$(wait_new "gradient stops 3")
case "$line" in *" 0.70="*) ;; *) echo "no stop at 0.70: $line"; exit 1 ;; esac
shot gradient_stop_added
mark
xdotool key Delete
wait_new "gradient stops 2" >/dev/null

# Select the white stop at the right end; copy its colour, paste another one.
mark
click_at $((sx + sw)) $hy
send 2 xdotool key ctrl+c
within 60 clipboard_is "#ffffff" || { echo "clipboard holds '$(clipboard)'"; exit 1; }
# xclip serves the colour in the foreground until it is ended here.
printf '#00ff80' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
clip_pid=$!
within 20 clipboard_is '#00ff80' || { echo "xclip does not hold the colour"; exit 1; }
send 2 xdotool key ctrl+v
line=$(wait_new "gradient stops 2 0.30=0/0/0 1.00=0/255/128")
kill "$clip_pid"; wait "$clip_pid" 2>/dev/null || true

# The eyedropper: press on the red stripe, release on the yellow one.
mark
# The press starts the capture, which grabs the pointer: the release goes to the grab.
xdotool mousemove --sync $((sx + sw + 13)) $((sy + sh / 2)); settle; xdotool click 1
# The capture reads the grabbed pointer in a loop of its own, outside the demo's frames: its
# inputs are paced, and what it captured is waited for.
wait_new "capturing" >/dev/null
sleep 0.5
xdotool mousemove --sync 870 100; sleep 0.2; xdotool mousedown 1; sleep 0.2
xdotool mousemove --sync 1040 100; sleep 0.1; xdotool mousemove --sync 1210 100; sleep 0.2; xdotool mouseup 1
wait_new "captured" >/dev/null
line=$(wait_new "gradient stops 8")
for c in 255/0/0 0/255/0 0/0/255 255/255/0; do
  case "$line" in *"=$c"*) ;; *) echo "stripe colour $c missing: $line"; exit 1 ;; esac
done
shot gradient_eyedropper
stop_demo
echo "editors desktop test passed"
