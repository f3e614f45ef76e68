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
# A click that selects everything and the text typed over it give the same text when repeated.
type_name() { xdotool mousemove --sync 200 "$name_y"; sleep 0.2; xdotool click 1; sleep 0.3; xdotool type --delay 60 'Fire ball'; }
act_until "name text Fire ball" type_name
# Home rests for a slow frame: a frame that took it with the typed text would place the text first.
xdotool key Home; sleep 1
xdotool type --delay 60 'Big '
expect "name text Big Fire ball"
shot typed

# Select the last word with Ctrl+Shift+Left and copy it: xclip reads it back.
xdotool key End; sleep 0.2; xdotool key ctrl+shift+Left; sleep 0.2
xdotool key ctrl+c
within 60 clipboard_is ball || { echo "xclip read '$(clipboard)', expected 'ball'"; exit 1; }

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
act_until "name submit Big Fire " xdotool key Return
shot submitted

stop_demo
echo "text box desktop test passed"
