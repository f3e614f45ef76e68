#!/usr/bin/env bash
# Drives the panels demo's real window through XTEST (xdotool): the histograms of the simulated
# plume and the render node's rows are drawn; a click on a flipbook cell sets the frame count.
set -euo pipefail
demo=$1
# The rows are wider than the toolkit tests' screen.
export KUI_SCREEN=1920x1080x24
source "$(dirname "$0")/../../../kui/desktop_script.sh"
start_demo "panels demo" "$demo"
# The simulator's programs are built and the plume simulated before the first frame.
within 120 grep -qFx "frames 5" "$log" || true
expect "frames 5"
shot start
# The flipbook grid's cell 6 (second row, third column): the box is 300 × 150 at (1166, 268).
act_expect "frames 7" click_at 1353 380
shot cell_clicked
stop_demo
echo "panels desktop test passed"
