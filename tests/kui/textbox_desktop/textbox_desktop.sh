#!/usr/bin/env bash
# Types into the text box demo's real window through XTEST (xdotool) and checks the system
# clipboard with an independent X client (xclip): what the box copies is what xclip prints,
# and what xclip offers is what the box pastes. Screenshots go to $KUI_SHOTS when it is set.
set -euo pipefail
demo=$1
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
tmp=$(mktemp -d)
shots=${KUI_SHOTS:-$tmp}
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
log=$tmp/demo.log
"$demo" >"$log" 2>"$tmp/demo.err" &
pid=$!
for _ in $(seq 100); do grep -q '^ready' "$log" && break; sleep 0.2; done
grep -q '^ready' "$log" || { cat "$tmp/demo.err"; exit 1; }
wid=$(timeout 10 xdotool search --name "kui text box demo" | head -1)
xdotool windowfocus --sync "$wid"
sleep 0.5
shot() { sleep 0.4; import -window root "$shots/$1.png"; }
expect() {
  for _ in $(seq 25); do grep -qF -x -- "$1" "$log" && return 0; sleep 0.2; done
  echo "missing in the demo's output: $1"; cat "$log"; tail -40 "$tmp/demo.err"; exit 1
}
# Where the demo's window puts the name box (window at 40, 40; a title bar and a label row above it).
name_y=137

# Click into the name box (everything selected), type over it, go home and type more.
xdotool mousemove --sync 200 "$name_y"; sleep 0.2; xdotool click 1; sleep 0.3
xdotool type --delay 60 'Fire ball'
expect "name text Fire ball"
xdotool key Home; sleep 0.1
xdotool type --delay 60 'Big '
expect "name text Big Fire ball"
shot typed

# Select the last word with Ctrl+Shift+Left and copy it: xclip reads it back.
xdotool key End ctrl+shift+Left; sleep 0.2
xdotool key ctrl+c; sleep 0.3
copied=$(timeout 10 xclip -o -selection clipboard)
[ "$copied" = "ball" ] || { echo "xclip read '$copied', expected 'ball'"; exit 1; }

# Cut it: the clipboard holds it, the box has lost it.
xdotool key ctrl+x
expect "name text Big Fire "
cut=$(timeout 10 xclip -o -selection clipboard)
[ "$cut" = "ball" ] || { echo "xclip read '$cut' after the cut"; exit 1; }

# Text offered by xclip is what the box pastes.
printf 'cloud é' | xclip -selection clipboard -loops 1 &
sleep 0.3
xdotool key ctrl+v
expect "name text Big Fire cloud é"

# Undo takes back the paste; Return submits and writes the text back.
sleep 0.4
xdotool key ctrl+z
expect "name text Big Fire "
xdotool key Return
expect "name submit Big Fire "
shot submitted

kill -TERM "$pid"
wait "$pid" || { cat "$tmp/demo.err"; exit 1; }
grep -q '^bye' "$log"
echo "text box desktop test passed"
