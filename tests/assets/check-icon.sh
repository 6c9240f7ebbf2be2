#!/usr/bin/env bash
# The program's icon holds exactly these images, in this order (width x height at bits per pixel).
set -euo pipefail
icon=${1:?icon path}
expected="128x128@32
48x48@4
48x48@8
48x48@32
32x32@4
32x32@8
32x32@32
16x16@4
16x16@8
16x16@32
24x24@8
24x24@32"
actual=$(icotool -l "$icon" | sed -E 's/.*--width=([0-9]+) --height=([0-9]+) --bit-depth=([0-9]+).*/\1x\2@\3/')
if [ "$actual" != "$expected" ]; then
    echo "icon images differ:"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
# The background is a 1024 x 768 colour JPEG.
background=$(dirname "$icon")/background.jpg
read -r format size colours < <(identify -format '%m %wx%h %[colorspace]\n' "$background")
[ "$format $size $colours" = "JPEG 1024x768 sRGB" ] || { echo "background: $format $size $colours"; exit 1; }
echo "icon: 12 images as expected; background: $format $size $colours"
