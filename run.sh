#!/usr/bin/env bash
# Installs what is missing, builds, and starts the tool's window.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh

ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quorvel-restore
exec build/ui/quorvel-restore "$@"
