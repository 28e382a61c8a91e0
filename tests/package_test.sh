#!/usr/bin/env bash
# Makes the .deb and checks it without changing the machine: unpacked into a
# scratch root, its dependencies resolved by APT's simulation, the unpacked
# command line run on the examples, its desktop entry, AppStream metainfo
# and manuals checked, and lintian finding no error and no warning.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$build"
cpack -G DEB -B "$scratch/cpack" >/dev/null
deb=$(ls "$scratch"/cpack/quorvel-restore_*.deb)
echo "built $(basename "$deb")"
dpkg-deb --field "$deb" Depends
# Its notes are shown too, but only errors and warnings fail the package.
lintian --fail-on error,warning --display-info --pedantic "$deb"
# Every dependency can be had, and nothing would be removed for it.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/simulation"
if grep '^Remv' "$scratch/simulation"; then
  echo "installing the package would remove the packages above" >&2
  exit 1
fi

root=$scratch/root
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/quorvel-restore-cli" --version
"$root/usr/bin/quorvel-restore-cli" users "$source/examples/Inboxes" | sort |
  diff -u <(printf '%s\n' alice bob chen dana erik wang) -
test -x "$root/usr/bin/quorvel-restore"
desktop-file-validate "$root/usr/share/applications/com.quorvel.restore.desktop"
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/com.quorvel.restore.metainfo.xml"
test -f "$root/usr/share/icons/hicolor/scalable/apps/com.quorvel.restore.svg"
for page in quorvel-restore quorvel-restore-cli; do
  man -l "$root/usr/share/man/man1/$page.1.gz" >/dev/null
done
echo "package unpacks and runs"
