#!/usr/bin/env bash
# The road of a typical use, taken by keyboard as an administrator takes it,
# with the Windows program from the portable zip under Wine on a virtual
# display with a window manager: choose examples/Inboxes in the chooser,
# select all, restore. Screenshots of each step go to doc/windows-*.png.
# Needs the Windows build (./test.sh --windows makes it).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

if [ -z "${QUORVEL_ON_VIRTUAL_DISPLAY:-}" ]; then
  ensure_packages xvfb xauth openbox xdotool imagemagick fonts-noto-cjk wine wine64
  QUORVEL_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
build=build-windows
# A server set up for Traditional Chinese: Wine's ANSI code page is 950.
export LANG=zh_TW.UTF-8 LC_ALL=zh_TW.UTF-8
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
cleanup() { wineserver -k >/dev/null 2>&1 || true; kill "${wm:-}" 2>/dev/null || true; rm -rf "$scratch"; }
trap cleanup EXIT

(cd "$build" && cpack -G ZIP -B "$scratch/cpack" >/dev/null)
(cd "$scratch" && cmake -E tar xf cpack/quorvel-restore-*-windows-x64.zip)
program=$(ls "$scratch"/quorvel-restore-*-windows-x64/quorvel-restore.exe)
openbox >/dev/null 2>&1 &
wm=$!
mkdir -p "$WINEPREFIX"
wine cmd /c exit >/dev/null 2>&1 || true

# Waits for a window whose title is $1, and makes it the active one.
await_window() {
  for _ in $(seq 1 120); do
    if id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1) && [ -n "$id" ]; then
      xdotool windowactivate --sync "$id" 2>/dev/null || true
      sleep 1  # painted
      return 0
    fi
    sleep 0.5
  done
  echo "render-gui-windows: no window '$1'" >&2
  return 1
}
shot() { import-im6.q16 -window root "doc/windows-$1.png"; echo "doc/windows-$1.png"; }

# The chooser starts where the program was started: the examples.
(cd examples && setsid wine "$program" >/dev/null 2>&1 &)
await_window 'Quorvel 使用者設定檔還原程式'
xdotool key Return                          # 瀏覽你的 Inboxes 目錄, focused at start
await_window '選擇 Inboxes 目錄'
xdotool type --delay 100 Inboxes            # type-ahead in the folder list
xdotool key Return                          # opens it
sleep 1
shot chooser
xdotool key ctrl+Return                     # the open directory is the answer
sleep 2
xdotool key Tab Return                      # 全選
sleep 1
shot main-window
xdotool key Tab Return                      # 還原
await_window 'Users config'
shot users-config
