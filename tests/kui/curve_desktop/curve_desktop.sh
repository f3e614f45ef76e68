#!/usr/bin/env bash
# Drives the curve demo's real window through XTEST (xdotool): a press on the value curve adds
# a point, a gradient swatch reports its click, the generator's Apply writes its keys.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../desktop_script.sh"
start_demo "kui curve demo" "$demo"
expect "value curve points 3"
shot start
# places curve X Y W H swatch X Y W H swatch ...: the newest line, after whole frames drawn.
read -r -a places <<<"$(grep '^places ' "$log" | tail -1)"
[ "${#places[@]}" -eq 21 ] || { echo "no places line"; cat "$log"; exit 1; }

# A press on empty graph, a quarter across and half way up, adds a point there.
act_expect "value curve points 4" click_at $((places[2] + places[4] / 4)) $((places[3] + places[5] / 2))
shot point_added

# Generator: Apply sits in the footer's right column.
act_expect "generator applied 32" click_at 1120 431
shot applied

# A click on the middle of the second gradient swatch.
act_expect "swatch 1" click_at $((places[12] + places[14] / 2)) $((places[13] + places[15] / 2))
stop_demo
echo "curve desktop test passed"
