# Sourced by the set-up scripts: ensure_packages PKG... installs with apt-get
# whichever of the Debian packages is not installed yet.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # Another installer may hold the dpkg lock for a while: wait for it.
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=900 \
    install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# What building the tool and its tests takes, and running it: Qt's own
# texts in Traditional Chinese come from qt6-translations-l10n.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
                qt6-base-dev libgl-dev fonts-noto-cjk qt6-translations-l10n
                qt6-base-private-dev  # the accessibility tests listen as a screen reader does
                ntfs-3g  # the scan's tests on a real NTFS volume
                libfuse3-dev fuse3  # and on one that fails midway (tests/fault_fs)
                samba smbclient attr)  # and on a share served by a real smbd
# What making and checking the .deb takes.
PACKAGE_PACKAGES=(dpkg-dev desktop-file-utils appstream man-db lintian)
