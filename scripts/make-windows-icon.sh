#!/usr/bin/env bash
# Renders data/com.quorvel.restore.svg into the Windows icon
# data/com.quorvel.restore.ico, at the sizes Explorer and the taskbar ask for.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

ensure_packages librsvg2-bin imagemagick
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes=(16 32 48 64 256)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" data/com.quorvel.restore.svg -o "$work/$size.png"
done
pngs=()
for size in "${sizes[@]}"; do pngs+=("$work/$size.png"); done
convert-im6.q16 "${pngs[@]}" data/com.quorvel.restore.ico
echo data/com.quorvel.restore.ico
