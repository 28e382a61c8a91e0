#!/usr/bin/env bash
# Renders both windows, filled from examples/Inboxes, under Xvfb into
# doc/main-window.png, doc/users-config.png and doc/chooser.png, and the whole screen into
# build/screen.png to see them as a user does.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

ensure_packages "${BUILD_PACKAGES[@]}" xvfb xauth
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target render_gui
mkdir -p doc
xvfb-run -a -s "-screen 0 1280x720x24" build/ui/render_gui examples/Inboxes doc
mv doc/screen.png build/screen.png
echo "doc/main-window.png doc/users-config.png doc/chooser.png build/screen.png"
