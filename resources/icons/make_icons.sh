#!/usr/bin/env bash
# Draws the application icon (our own design: three candles and a replay mark on
# the window colour) at 256 pixels and scales it to every size the program ships.
# Needs ImageMagick; the PNG and ICO files it writes are committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
convert -size 256x256 xc:none \
  -fill '#0d1219' -stroke '#161c2c' -strokewidth 6 -draw 'roundrectangle 6,6 249,249 48,48' \
  -stroke '#26a69a' -strokewidth 8 -draw 'line 70,52 70,196' \
  -stroke none -fill '#26a69a' -draw 'rectangle 52,84 88,164' \
  -stroke '#ef5350' -strokewidth 8 -draw 'line 128,40 128,176' \
  -stroke none -fill '#ef5350' -draw 'rectangle 110,64 146,140' \
  -stroke '#26a69a' -strokewidth 8 -draw 'line 186,72 186,212' \
  -stroke none -fill '#26a69a' -draw 'rectangle 168,100 204,180' \
  -fill '#f0b90b' -stroke '#0d1219' -strokewidth 6 -draw 'polygon 132,150 132,232 204,191' \
  kvale-256.png
for size in 16 24 32 48 64; do
  convert kvale-256.png -filter Lanczos -resize "${size}x${size}" "kvale-${size}.png"
done
convert kvale-16.png kvale-24.png kvale-32.png kvale-48.png kvale-64.png kvale-256.png kvale.ico
