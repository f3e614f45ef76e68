#!/usr/bin/env bash
# Runs the headless plume program and checks its six pictures: valid PNG files (pngcheck) of
# 320 × 240 (ImageMagick identify), bright opaque smoke above the emitter's image position,
# and the background of each scene where it belongs: cleared, sky, ground.
set -euo pipefail
program=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$program" "$out"

fail() { echo "FAIL: $*" >&2; exit 1; }
# mean FILE GEOMETRY [CHANNEL]: the mean of a region (W×H+X+Y) in 0..1, grey or one channel.
mean() {
  local channel=${3:-Gray}
  if [ "$channel" = Gray ]; then
    convert "$1" -alpha off -crop "$2" +repage -colorspace Gray -format '%[fx:mean]' info:
  else
    convert "$1" -crop "$2" +repage -channel "$channel" -separate -format '%[fx:mean]' info:
  fi
}
# above A B [FACTOR]: A > B × FACTOR (default 1).
above() { awk -v a="$1" -v b="$2" -v f="${3:-1}" 'BEGIN { exit !(a > b * f) }'; }

plume=16x50+152+30   # the smoke risen above the emitter, whose sphere's top shows at (160, 95)
left=40x40+0+40      # beside the grid, at the smoke's height
top=60x20+0+0        # the top left corner: sky or cleared
bottom=60x20+0+220   # the bottom left corner: ground or cleared

for scene in plain skybox ground; do
  for kind in viewport image; do
    f=$out/${scene}_${kind}.png
    pngcheck -q "$f" || fail "$f is not a valid PNG file"
    size=$(identify -format '%w×%h' "$f")
    [ "$size" = "320×240" ] || fail "$f is $size"
    p=$(mean "$f" $plume)
    l=$(mean "$f" $left)
    echo "$scene $kind: plume $p, left $l, top $(mean "$f" $top), bottom $(mean "$f" $bottom)"
    above "$p" 0.15 || fail "$f: no bright smoke above the emitter ($p)"
  done
  a=$(mean "$out/${scene}_image.png" $plume A)
  above "$a" 0.9 || fail "$scene: the smoke of the final image is not opaque (alpha $a)"
  a=$(mean "$out/${scene}_image.png" $left A)
  above 0.05 "$a" || fail "$scene: the final image is not transparent beside the smoke (alpha $a)"
done

# The plain scene's background is cleared, the sky lights the whole background, the ground the
# lower part of the image only.
plain_top=$(mean "$out/plain_viewport.png" $top)
above 0.05 "$plain_top" || fail "plain: the background is not cleared ($plain_top)"
plain_left=$(mean "$out/plain_viewport.png" $left)
above "$(mean "$out/plain_viewport.png" $plume)" "$plain_left" 4 || fail "plain: the smoke is not brighter than beside it"
sky_top=$(mean "$out/skybox_viewport.png" $top)
above "$sky_top" "$plain_top" 3 || fail "skybox: no sky at the top ($sky_top against $plain_top)"
above "$sky_top" 0.1 || fail "skybox: no sky at the top ($sky_top)"
ground_top=$(mean "$out/ground_viewport.png" $top)
ground_bottom=$(mean "$out/ground_viewport.png" $bottom)
above "$ground_bottom" "$ground_top" 2 || fail "ground: no ground at the bottom ($ground_bottom against $ground_top)"
echo "all pictures pass"
