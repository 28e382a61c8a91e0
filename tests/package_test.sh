#!/usr/bin/env bash
# Makes the .deb, installs it on this machine, and tries what it installed:
# the command line on the examples, the desktop entry, the AppStream
# metainfo and the manual. Needs root; skipped otherwise.
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing a package needs root"
  exit 77
fi

cd "$build"
cpack -G DEB >/dev/null 2>&1
deb=$(ls -t quorvel-restore_*.deb | head -n 1)
echo "built $deb"
dpkg-deb --field "$deb" Depends
dpkg -i "$deb" >/dev/null
trap 'dpkg -r quorvel-restore >/dev/null' EXIT

/usr/bin/quorvel-restore-cli --version
/usr/bin/quorvel-restore-cli users "$source/examples/Inboxes" | sort | diff -u <(printf '%s\n' alice bob chen dana erik wang) -
test -x /usr/bin/quorvel-restore
desktop-file-validate /usr/share/applications/com.quorvel.restore.desktop
appstreamcli validate --no-net --pedantic /usr/share/metainfo/com.quorvel.restore.metainfo.xml
test -f /usr/share/icons/hicolor/scalable/apps/com.quorvel.restore.svg
man -w quorvel-restore-cli
echo "package installs and runs"
