#!/usr/bin/env bash
# Drives the curve demo's real window through XTEST (xdotool): a press on the value curve adds
# a point, a gradient swatch reports its click, the generator's Apply writes its keys.
set -euo pipefail
demo=$1
source "$(dirname "$0")/../../../kui/desktop_script.sh"
start_demo "kui curve demo" "$demo"
expect "value curve points 3"
shot start

# Window "Curves" at (20, 20), a title bar, the ruler row, then the graph four rows tall.
act_expect "value curve points 4" click_at 200 150
shot point_added

# Generator: Apply sits in the footer's right column.
act_expect "generator applied 32" click_at 1120 431
shot applied

# A click on the second gradient swatch.
act_expect "swatch 1" click_at 300 376
stop_demo
echo "curve desktop test passed"
