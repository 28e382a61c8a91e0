#!/usr/bin/env bash
# Cross-builds Qt 6 (qtbase: Core, Gui, Widgets, Test and the windows,
# offscreen and minimal platforms) for 64-bit Windows with MinGW-w64, from
# Debian's source package of the same version as the installed
# qt6-base-dev, whose tools (moc, uic, rcc) the build runs. The result goes
# into a prefix in the user's cache, kept from one run to the next; a run
# with the same version and options does nothing.
#
#   prefix=$(scripts/build-qt-windows.sh | tail -1)
#   cmake -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ...
#
# The prefix is the last line on stdout; progress goes to stderr.
# QUORVEL_CACHE (default ~/.cache/quorvel) is where the prefix lives,
# QUORVEL_JOBS (default: the number of processors) how many compile at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/ensure-packages.sh"

say() { echo "build-qt-windows: $*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian's own lists carry only binary packages; the source needs the same
# archives as deb-src.
add_source_lists() {
  local debian=/etc/apt/sources.list.d/debian.sources
  if [ -f "$debian" ]; then
    awk 'BEGIN { RS = ""; FS = "\n" }
      {
        types = ""; rest = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^#/) continue
          if ($i ~ /^Types:/) types = $i; else rest = rest $i "\n"
        }
        if (types ~ /[[:space:]]deb([[:space:]]|$)/) printf "Types: deb-src\n%s\n", rest
      }' "$debian" | as_root tee /etc/apt/sources.list.d/quorvel-deb-src.sources >/dev/null
  fi
  if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      as_root tee /etc/apt/sources.list.d/quorvel-deb-src.list >/dev/null
  fi
  say "added deb-src lists; updating"
  as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# Downloads the source package into the current directory and unpacks it,
# Debian's patches applied, into ./qt6-base.
fetch_source() {
  if ! apt-get source --print-uris "qt6-base=$debian_version" >/dev/null 2>&1; then
    add_source_lists
  fi
  say "fetching qt6-base $debian_version"
  apt-get -o DPkg::Lock::Timeout=900 source --download-only -qq "qt6-base=$debian_version" >&2
  rm -rf qt6-base
  dpkg-source -x "qt6-base_${debian_version#*:}.dsc" qt6-base >&2
}

# The compilers, and packages sought only in the MinGW-w64 root, as the
# project builds with them; kept in the prefix, where Qt's own toolchain
# file loads it for the programs built against this Qt.
toolchain_file_text() {
  cat "$here/../cmake/mingw-w64-x86_64-compilers.cmake"
}

ensure_packages cmake ninja-build dpkg-dev xz-utils perl g++-mingw-w64-x86-64 \
  qt6-base-dev qt6-base-dev-tools
debian_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
cache=${QUORVEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel}
prefix=$cache/qt6-windows-${debian_version#*:}
scratch=$cache/qt6-windows-source-${debian_version#*:}
toolchain=$prefix/mingw-w64-x86_64.cmake

configure_options=(
  -G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$prefix"
  -DBUILD_SHARED_LIBS=ON
  -DQT_HOST_PATH=/usr
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF
  -DQT_BUILD_TESTS=OFF
  # Only what the windows and their tests use.
  -DFEATURE_network=OFF
  -DFEATURE_sql=OFF
  -DFEATURE_dbus=OFF
  -DFEATURE_xml=OFF
  -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF
  -DFEATURE_vulkan=OFF
  -DFEATURE_zstd=OFF
  -DFEATURE_icu=OFF
  -DFEATURE_glib=OFF
  -DFEATURE_pkg_config=OFF
  # The libraries of the Linux host are no use to Windows: Qt's own copies.
  -DFEATURE_system_zlib=OFF
  -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_freetype=OFF
  -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_libb2=OFF
  -DFEATURE_system_textmarkdownreader=OFF
  # MinGW-w64 has no Wintab headers.
  -DFEATURE_tabletevent=OFF
  # No OpenGL. The input alone does not undo a dynamic OpenGL already in a
  # build's cache, and FEATURE_opengl=OFF alone leaves it on: both pinned.
  -DINPUT_opengl=no
  -DFEATURE_opengl_dynamic=OFF
  -DFEATURE_dynamicgl=OFF
  # Nor the Direct2D platform; DirectWrite 3 does not link without it.
  -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF
)
stamp=$prefix/.quorvel-complete
stamp_text="qt6-base $debian_version
options $( { printf '%s\n' "${configure_options[@]}"; toolchain_file_text; } | sha256sum | cut -d' ' -f1)"

mkdir -p "$cache"
exec 9>"$cache/qt6-windows.lock"
flock 9  # one build at a time into the same prefix
if [ "$(cat "$stamp" 2>/dev/null)" = "$stamp_text" ]; then
  say "up to date"
  echo "$prefix"
  exit 0
fi

SECONDS=0
mkdir -p "$scratch"
cd "$scratch"
fetch_source
rm -rf "$prefix" build
mkdir -p "$prefix"
toolchain_file_text >"$toolchain"
say "configuring"
cmake -S qt6-base -B build "${configure_options[@]}" >&2
say "building"
cmake --build build --parallel "${QUORVEL_JOBS:-$(nproc)}" >&2
cmake --install build --strip >&2
echo "$stamp_text" >"$stamp"
rm -rf qt6-base build  # the downloaded source stays for the next build
say "built in ${SECONDS} s, $(du -sh "$prefix" | cut -f1)"
echo "$prefix"
