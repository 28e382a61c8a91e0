#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              the whole suite
#   ./test.sh --sanitize   the whole suite under AddressSanitizer,
#                          UndefinedBehaviorSanitizer and LeakSanitizer
set -euo pipefail
cd "$(dirname "$0")"
. scripts/ensure-packages.sh

mode=${1:-}
case "$mode" in
  "")
    build=build
    extra=()
    ensure_packages "${PACKAGE_PACKAGES[@]}"
    ;;
  --sanitize)
    build=build-sanitize
    extra=(-DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
           -DQUORVEL_PACKAGE_TEST=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
    export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
    export UBSAN_OPTIONS=print_stacktrace=1
    ;;
  *)
    echo "Usage: ./test.sh [--sanitize]" >&2
    exit 2
    ;;
esac

ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "${extra[@]}" >/dev/null
cmake --build "$build"
# The windows are tested without a display.
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
