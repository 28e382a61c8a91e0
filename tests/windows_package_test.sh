#!/usr/bin/env bash
# Makes the Windows zip and installer and tries both under Wine, on a
# virtual display, as an administrator would: the zip holds exactly what the
# program needs and starts as it is unpacked; the installer installs without
# a question (/S), gives a Start menu entry, the installed program shows its
# main window, and the uninstaller takes everything away again.
#   windows_package_test.sh BUILD_DIR
set -euo pipefail
# On a virtual display of its own.
if [ -z "${QUORVEL_ON_VIRTUAL_DISPLAY:-}" ]; then
  QUORVEL_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
# As a user's machine has it: nothing found through the build's paths.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT

cd "$build"
cpack -G ZIP -B "$scratch/cpack" >/dev/null
cpack -G NSIS -B "$scratch/cpack" >/dev/null
zip=$(ls "$scratch"/cpack/quorvel-restore-*-windows-x64.zip)
installer=$(ls "$scratch"/cpack/quorvel-restore-*-windows-x64.exe)
echo "built $(basename "$zip") and $(basename "$installer")"

top=$(basename "$zip" .zip)
expected="$top/Qt6Core.dll
$top/Qt6Gui.dll
$top/Qt6Widgets.dll
$top/libgcc_s_seh-1.dll
$top/libstdc++-6.dll
$top/libwinpthread-1.dll
$top/platforms/qwindows.dll
$top/quorvel-restore.exe
$top/styles/qwindowsvistastyle.dll
$top/translations/qtbase_zh_TW.qm"
mkdir "$scratch/portable"
(cd "$scratch/portable" && cmake -E tar xf "$zip")
listed=$(cd "$scratch/portable" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
if [ "$listed" != "$expected" ]; then
  echo "the zip holds other files than the program needs:" >&2
  diff <(echo "$expected") <(echo "$listed") >&2 || true
  exit 1
fi

# Starts a Windows program and waits for its main window on the display.
shows_main_window() {  # EXE
  wine "$1" >/dev/null 2>&1 &
  for _ in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q 'Quorvel 使用者設定檔還原程式'; then
      wineserver -k >/dev/null 2>&1 || true
      return 0
    fi
    sleep 0.5
  done
  echo "no main window from $1" >&2
  return 1
}

mkdir -p "$WINEPREFIX"
wine cmd /c exit >/dev/null 2>&1 || true
shows_main_window "$scratch/portable/$top/quorvel-restore.exe"
echo "the portable program starts"

wine "$installer" /S
wineserver -w
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData | grep -v /Public/ | head -n 1)
installed="$user_dir/Local/Programs/Quorvel Restore"
shortcut="$user_dir/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel 使用者設定檔還原程式.lnk"
test -f "$installed/quorvel-restore.exe"
test -f "$installed/Uninstall.exe"
test -f "$shortcut"
shows_main_window "$installed/quorvel-restore.exe"
echo "the installed program starts from its Start menu entry's target"

wine "$installed/Uninstall.exe" /S
wineserver -w
if [ -e "$installed" ] || [ -e "$shortcut" ]; then
  echo "the uninstaller left files behind:" >&2
  find "$installed" "$shortcut" >&2 2>/dev/null || true
  exit 1
fi
echo "the uninstaller removes it"
echo "windows packages install and run"
