#!/usr/bin/env bash
# Makes the Windows zip and installer and tries both under Wine, on a
# virtual display, as an administrator would: the zip holds exactly what the
# program and the command line need and both start as it is unpacked; the
# program, the installer and the uninstaller carry the program's icon, all
# four their Chinese version texts as Explorer reads them, and the program
# and the command line a manifest for long paths; the command line gives
# what the Linux build gives, into a pipe and a file; the installer
# installs without a question (/S), also while a portable copy runs, gives
# a Start menu entry, the installed program shows its main window and its
# command line works, and the uninstaller takes everything away again;
# while the installed program runs, neither of them touches anything and
# both end with an error.
#   windows_package_test.sh BUILD_DIR VERSION_TEXTS_EXE
set -euo pipefail
# On a virtual display of its own.
if [ -z "${QUORVEL_ON_VIRTUAL_DISPLAY:-}" ]; then
  QUORVEL_ON_VIRTUAL_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
build=$(cd "$1" && pwd)
version_texts=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wine WINEDEBUG=-all
# As a user's machine has it: nothing found through the build's paths.
unset WINEPATH QT_PLUGIN_PATH QT_QPA_PLATFORM
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"; }
trap cleanup EXIT
fail() { echo "$*" >&2; exit 1; }

# What Windows reads from a program's resources, read here from the file:
#   pe_resources icons FILE     each icon group (the first is the file's icon
#                               in Explorer): its name, then a digest of each
#                               of its pictures; of an .ico: "-", the digests
#   pe_resources settings FILE  the manifest's windowsSettings, {namespace}name=value
pe_resources() {
  python3 - "$@" <<'EOF'
import hashlib, struct, sys, xml.etree.ElementTree as ET

def ico_pictures(data):
    count, = struct.unpack_from('<H', data, 4)
    for i in range(count):
        size, at = struct.unpack_from('<II', data, 6 + 16 * i + 8)
        yield data[at:at + size]

def resources(data):  # {type: [(name, bytes)]}, in the resource directory's order
    pe, = struct.unpack_from('<I', data, 0x3c)
    sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
    optional = pe + 24
    magic, = struct.unpack_from('<H', data, optional)
    directories = optional + (96 if magic == 0x10b else 112)
    resource_rva, = struct.unpack_from('<I', data, directories + 2 * 8)
    if resource_rva == 0:
        return {}
    table = optional + optional_size
    def offset(rva):
        for i in range(sections):
            vsize, vaddr, raw_size, raw_at = struct.unpack_from('<4I', data, table + 40 * i + 8)
            if vaddr <= rva < vaddr + max(vsize, raw_size):
                return rva - vaddr + raw_at
        raise ValueError(f'RVA {rva:#x} in no section')
    base = offset(resource_rva)
    def entries(directory):
        named, numbered = struct.unpack_from('<HH', data, base + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from('<II', data, base + directory + 16 + 8 * i)
            if name & 0x80000000:
                text = base + (name & 0x7fffffff)
                length, = struct.unpack_from('<H', data, text)
                name = data[text + 2:text + 2 + 2 * length].decode('utf-16-le')
            yield name, target & 0x7fffffff
    found = {}
    for kind, names in entries(0):
        for name, languages in entries(names):
            _, leaf = next(entries(languages))
            rva, size = struct.unpack_from('<II', data, base + leaf)
            found.setdefault(kind, []).append((name, data[offset(rva):offset(rva) + size]))
    return found

mode, path = sys.argv[1:]
data = open(path, 'rb').read()
digest = lambda picture: hashlib.sha256(picture).hexdigest()[:16]
if mode == 'icons' and data[:2] != b'MZ':
    print('-', *sorted(map(digest, ico_pictures(data))))
elif mode == 'icons':
    found = resources(data)
    pictures = dict(found.get(3, []))
    for name, group in found.get(14, []):
        count, = struct.unpack_from('<H', group, 4)
        ids = [struct.unpack_from('<H', group, 6 + 14 * i + 12)[0] for i in range(count)]
        print(name, *sorted(digest(pictures[i]) for i in ids))
elif mode == 'settings':
    for _, manifest in resources(data).get(24, [])[:1]:
        for settings in ET.fromstring(manifest).iter('{urn:schemas-microsoft-com:asm.v3}windowsSettings'):
            for setting in settings:
                print(f'{setting.tag}={setting.text.strip()}')
EOF
}

# The pictures of the program's icon, as the exe, the installer and the
# uninstaller must show them.
program_icon=$(pe_resources icons "$source_dir/data/com.quorvel.restore.ico" | cut -d ' ' -f 2-)
shows_program_icon() {  # EXE [ICON GROUP NAME]
  local first
  first=$(pe_resources icons "$1" | head -n 1)
  [ "${first#* }" = "$program_icon" ] || fail "$1 shows another icon than the program's: $first"
  if [ -n "${2:-}" ] && [ "${first%% *}" != "$2" ]; then
    fail "$1 names its icon ${first%% *}, not $2"
  fi
}
# Explorer's details of a program, as GetFileVersionInfoW reads them.
has_version_texts() {  # EXE DESCRIPTION
  local texts text
  texts=$(wine "$version_texts" "$(winepath -w "$1")" | tr -d '\r') || fail "$1 has no version texts"
  for text in "FileDescription=$2" 'ProductName=Quorvel 使用者設定檔還原程式' \
              "FileVersion=$version" "ProductVersion=$version" 'CompanyName=Quorvel' \
              'LegalCopyright=Copyright © 2026 Quorvel'; do
    grep -qxF "$text" <<<"$texts" || fail "the version texts of $1 have no $text, but:
$texts"
  done
}
has_long_paths() {  # EXE
  pe_resources settings "$1" |
    grep -qx '{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware=true' ||
    fail "$1 has no manifest for long paths"
}

cd "$build"
cpack -G ZIP -B "$scratch/cpack" >/dev/null
cpack -G NSIS -B "$scratch/cpack" >/dev/null
zip=$(ls "$scratch"/cpack/quorvel-restore-*-windows-x64.zip)
installer=$(ls "$scratch"/cpack/quorvel-restore-*-windows-x64.exe)
echo "built $(basename "$zip") and $(basename "$installer")"

top=$(basename "$zip" .zip)
version=${top#quorvel-restore-}
version=${version%-windows-x64}
expected="$top/Qt6Core.dll
$top/Qt6Gui.dll
$top/Qt6Widgets.dll
$top/libgcc_s_seh-1.dll
$top/libstdc++-6.dll
$top/libwinpthread-1.dll
$top/platforms/qwindows.dll
$top/quorvel-restore-cli.exe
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

# Explorer's icon and details of the program, and the icon Qt gives its
# windows (the icon group of that name).
mkdir -p "$WINEPREFIX"
wine cmd /c exit >/dev/null 2>&1 || true
portable=$scratch/portable/$top/quorvel-restore.exe
portable_cli=$scratch/portable/$top/quorvel-restore-cli.exe
shows_program_icon "$portable" IDI_ICON1
shows_program_icon "$portable_cli"
shows_program_icon "$installer"
has_version_texts "$portable" 'Quorvel 使用者設定檔還原程式'
has_version_texts "$portable_cli" 'Quorvel 使用者設定檔還原程式（命令列）'
has_version_texts "$installer" 'Quorvel 使用者設定檔還原程式 安裝及解除安裝'
has_long_paths "$portable"
has_long_paths "$portable_cli"
echo "the program, the command line and the installer carry the icon and their version texts"

# The command line as a script on the server runs it: the examples' users,
# and every user's line byte for byte as the Linux build gives it, in the
# order of the users (the directory's own, which Windows gives by name),
# into a pipe and, through cmd, into a file.
examples=$(winepath -w "$source_dir/examples/Inboxes")
declare -A example_line=(
  [alice]='Signature=Alice|Forward=alice@home.example|Quota=500MB|Reply=Off'
  [bob]='Signature=Bob|Forward=|Quota=200MB|Reply=On'
  [chen]='Signature=\263\257\244j\244\345|Forward=|Quota=1GB|Reply=On|Note=\245\360\260\262\244\244'
  [wang]='Signature=\347\216\213\345\260\217\346\230\216|Forward=wang@branch.example|Quota=300MB|Reply=Off'
)
gives_the_linux_output() {  # CLI_EXE
  local users user
  users=$(wine "$1" users "$examples") || fail "$1 users ended with $?"
  [ "$(LC_ALL=C sort <<<"$users")" = "$(printf 'alice\nbob\nchen\ndana\nerik\nwang')" ] ||
    fail "$1 users listed other folders: $users"
  for user in $users; do
    [ -z "${example_line[$user]:-}" ] || printf "${example_line[$user]}\n"
  done >"$scratch/expected"
  wine "$1" restore "$examples" --all >"$scratch/piped" || fail "$1 restore --all ended with $?"
  cmp "$scratch/expected" "$scratch/piped" || fail "$1 restore --all gave other bytes into a pipe"
  printf '@"%s" restore "%s" --all > C:\\lines.txt\r\n' "$(winepath -w "$1")" "$examples" \
    >"$WINEPREFIX/drive_c/lines-to-file.bat"
  wine cmd /c 'C:\lines-to-file.bat' || fail "$1 restore --all into a file ended with $?"
  cmp "$scratch/expected" "$WINEPREFIX/drive_c/lines.txt" || fail "$1 restore --all gave other bytes into a file"
}
gives_the_linux_output "$portable_cli"
echo "the portable command line gives the Linux build's output"

# Starts a Windows program and waits for its main window on the display,
# leaving it running.
start_main_window() {  # EXE
  wine "$1" >/dev/null 2>&1 &
  for _ in $(seq 1 120); do
    if xwininfo -root -tree 2>/dev/null | grep -q 'Quorvel 使用者設定檔還原程式'; then
      return 0
    fi
    sleep 0.5
  done
  fail "no main window from $1"
}
shows_main_window() {  # EXE
  start_main_window "$1"
  wineserver -k >/dev/null 2>&1 || true
}
# The icon the window manager gets for the main window (title bar, Alt+Tab,
# taskbar) has the folder's and the circle's colours of the program's icon,
# which Windows' generic icon has not.
main_window_shows_program_icon() {
  local window pixels
  window=$(xwininfo -root -tree | grep -F '"Quorvel 使用者設定檔還原程式":' | awk '{print $1; exit}')
  for _ in $(seq 1 20); do  # the icon may come just after the window
    pixels=$(xprop -id "$window" -f _NET_WM_ICON 32c '=$0+' _NET_WM_ICON | sed 's/^[^=]*=//' | tr -d ' ' | tr ',' '\n')
    if grep -qx "$((0xffe8b040))" <<<"$pixels" && grep -qx "$((0xff2f8f4e))" <<<"$pixels"; then
      return 0
    fi
    sleep 0.5
  done
  fail "the main window's icon is not the program's"
}

start_main_window "$portable"
main_window_shows_program_icon
echo "the portable program starts, its window with its icon"

# A portable copy running elsewhere does not hold up the installer.
status=0
timeout 120 wine "$installer" /S || status=$?
[ "$status" -eq 0 ] || fail "the installer beside a running portable copy ended with $status, not 0"
wineserver -k >/dev/null 2>&1 || true
user_dir=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData | grep -v /Public/ | head -n 1)
installed="$user_dir/Local/Programs/Quorvel Restore"
shortcut="$user_dir/Roaming/Microsoft/Windows/Start Menu/Programs/Quorvel 使用者設定檔還原程式.lnk"
test -f "$installed/quorvel-restore.exe"
test -f "$installed/Uninstall.exe"
test -f "$shortcut"
shows_program_icon "$installed/Uninstall.exe"
has_version_texts "$installed/Uninstall.exe" 'Quorvel 使用者設定檔還原程式 安裝及解除安裝'
shows_main_window "$installed/quorvel-restore.exe"
gives_the_linux_output "$installed/quorvel-restore-cli.exe"
echo "the installed program starts from its Start menu entry's target; its command line works"

# Over the running program the installer changes nothing (not even the
# Start menu entry, taken away here) and ends with an error at once.
start_main_window "$installed/quorvel-restore.exe"
rm "$shortcut"
status=0
timeout 120 wine "$installer" /S || status=$?
[ "$status" -eq 2 ] || fail "the installer over the running program ended with $status, not 2"
[ ! -e "$shortcut" ] || fail "the installer over the running program made its Start menu entry"
# Run in place (_?=), the uninstaller gives its own exit code, through a
# batch file that passes the folder with its space unquoted.
folder=$(winepath -w "$installed")
printf '@"%s\\Uninstall.exe" /S _?=%s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$folder" "$folder" \
  >"$WINEPREFIX/drive_c/uninstall-in-place.bat"
status=0
timeout 120 wine cmd /c 'C:\uninstall-in-place.bat' || status=$?
[ "$status" -eq 2 ] || fail "the uninstaller beside the running program ended with $status, not 2"
for file in "$installed/quorvel-restore.exe" "$installed/quorvel-restore-cli.exe" "$installed/Qt6Core.dll" \
            "$installed/Uninstall.exe"; do
  test -f "$file" || fail "the uninstaller beside the running program removed $file"
done
wineserver -k >/dev/null 2>&1 || true
echo "beside the running program the installer and the uninstaller stop, with an error"

wine "$installer" /S
wineserver -w
test -f "$shortcut" || fail "the installer, once the program is closed, made no Start menu entry"
echo "once it is closed, the installer installs over it"

wine "$installed/Uninstall.exe" /S
wineserver -w
if [ -e "$installed" ] || [ -e "$shortcut" ]; then
  echo "the uninstaller left files behind:" >&2
  find "$installed" "$shortcut" >&2 2>/dev/null || true
  exit 1
fi
echo "the uninstaller removes it"
echo "windows packages install and run"
