#!/usr/bin/env bash
# Types into the text box demo's real window through XTEST (xdotool) and checks the system
# clipboard with an independent X client (xclip): what the box copies is what xclip prints,
# and what xclip offers is what the box pastes.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../desktop_script.sh"
start_demo "kui text box demo" "$demo"

# Where the demo's window puts the name box (window at 40, 40; a title bar and a label row above it).
name_y=137

shot start

# Click into the name box (everything selected), type over it, go home and type more.
click_at 200 "$name_y"
act_expect "name text Fire ball" xdotool type --delay 60 'Fire ball'
# Home is taken before the text typed after it: a frame that took both would place the text first.
send 1 xdotool key Home
xdotool type --delay 60 'Big '
expect "name text Big Fire ball"
shot typed

# Select the last word with Ctrl+Shift+Left and copy it: xclip reads it back.
send 1 xdotool key End
send 3 xdotool key ctrl+shift+Left
send 2 xdotool key ctrl+c
within 60 clipboard_is ball || { echo "xclip read '$(clipboard)', expected 'ball'"; exit 1; }

# Cut it: the clipboard holds it, the box has lost it.
xdotool key ctrl+x
expect "name text Big Fire "
cut=$(timeout 10 xclip -o -selection clipboard)
[ "$cut" = "ball" ] || { echo "xclip read '$cut' after the cut"; exit 1; }

# Text offered by xclip is what the box pastes.
# xclip serves it in the foreground until it is ended here. The paste comes more than 0.3 s of
# the demo's time after the cut: edits closer together are one undo step.
printf 'cloud é' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
clip_pid=$!
within 20 clipboard_is 'cloud é' || { echo "xclip does not hold the text"; exit 1; }
sleep 0.4
act_expect "name text Big Fire cloud é" xdotool key ctrl+v
kill "$clip_pid"; wait "$clip_pid" 2>/dev/null || true

# Undo takes back the paste; Return submits and writes the text back.
xdotool key ctrl+z
expect "name text Big Fire "
act_expect "name submit Big Fire " xdotool key Return
shot submitted

stop_demo
echo "text box desktop test passed"
