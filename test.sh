#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              the whole suite
#   ./test.sh --sanitize   the whole suite under AddressSanitizer,
#                          UndefinedBehaviorSanitizer and LeakSanitizer
#   ./test.sh --threads    the suite under ThreadSanitizer, for the workers
#                          that read Inboxes in parallel
#   ./test.sh --windows    everything built for Windows with MinGW-w64 and
#                          Qt for Windows, the tests under Wine, and the
#                          portable zip and the installer made and tried
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh

mode=${1:-}

# A sanitizer's suppressions where every account can read them: some tests
# run the command line as nobody, who may have no way into the checkout.
readable_copy() {  # FILE
  local copy
  copy=$(mktemp "${TMPDIR:-/tmp}/quorvel-XXXXXX.supp")
  cp "$1" "$copy"
  chmod 644 "$copy"
  echo "$copy"
}

case "$mode" in
  "")
    build=build
    # The benchmarks built too, so that a change of what they call breaks
    # the suite and not the next measurement.
    extra=(-DQUORVEL_BUILD_BENCH=ON)
    ensure_packages "${PACKAGE_PACKAGES[@]}" libbenchmark-dev
    ;;
  --sanitize)
    build=build-sanitize
    extra=(-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
           -DQUORVEL_PACKAGE_TEST=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    suppressions=$(readable_copy tests/lsan.supp)
    trap 'rm -f "$suppressions"' EXIT
    export LSAN_OPTIONS=suppressions=$suppressions:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1
    ;;
  --threads)
    build=build-threads
    extra=(-DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" -DQUORVEL_PACKAGE_TEST=OFF)
    suppressions=$(readable_copy tests/tsan.supp)
    trap 'rm -f "$suppressions"' EXIT
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions
    ;;
  --windows)
    . scripts/apart-from-shares.sh
    apart_from_shares ./test.sh "$@"
    ensure_packages cmake ninja-build googletest g++-mingw-w64-x86-64 wine wine64 locales \
                    qt6-translations-l10n nsis xvfb xauth x11-utils
    # Wine takes the ANSI code page from the locale: 950 with zh_TW, as on
    # the server; its file names need the locale to exist.
    if ! locale -a 2>/dev/null | grep -qix 'zh_TW.utf8'; then
      sudo=(); [ "$(id -u)" -eq 0 ] || sudo=(sudo)
      "${sudo[@]}" localedef -i zh_TW -f UTF-8 zh_TW.UTF-8
    fi
    # Qt for Windows, built once into the user's cache (minutes the first
    # time, then nothing).
    qt=$(scripts/build-qt-windows.sh | tail -n 1)
    build=build-windows
    . scripts/wine-environment.sh "$qt" "$PWD/$build/wine"
    # One wineserver for the whole run. Left to itself it ends three seconds
    # after its last program, and a test that starts as it ends loses its
    # connection ("recvmsg: connection reset by peer") before it runs a line.
    # Wine's own services start with the first program after it, and live as
    # long as it does: they get that program's output, which is nobody's.
    wineserver -k 2>/dev/null || true
    wineserver -w
    wineserver -p
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
    wine cmd /c exit >/dev/null 2>&1 || true
    cmake -S . -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
      -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON >/dev/null
    # The windows are tested without a display, as on Linux (the build lists
    # their tests by running them too).
    export QT_QPA_PLATFORM=offscreen
    cmake --build "$build"
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    exit
    ;;
  *)
    echo "Usage: ./test.sh [--sanitize | --threads | --windows]" >&2
    exit 2
    ;;
esac

ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "${extra[@]}" >/dev/null
cmake --build "$build"
# The windows are tested without a display.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
