#!/usr/bin/env bash
# Draws the test scene (through the "gl" back end, or the one named third) and compares the
# frame read back through GL with the golden picture: at most 200 pixels may differ by more
# than 2 %.
set -euo pipefail
scene=$1 golden=$2 backend=${3:-gl}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp"  # a render-interface back end's program cache stays in the run's folder
"$scene" "$tmp/scene.rgba" 0 "$backend"
convert -size 480x320 -depth 8 "rgba:$tmp/scene.rgba" "$tmp/scene.png"
diff=$(compare -metric AE -fuzz 2% "$tmp/scene.png" "$golden" "$tmp/diff.png" 2>&1 || true)
echo "pixels differing: $diff"
[ "${diff%%.*}" -le 200 ]
