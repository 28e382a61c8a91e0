#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a set time over its corpus.
#   fuzz/run.sh [SECONDS]     default 60 for each target
# New inputs the fuzzer finds go to build-fuzz/corpus/, crashes to
# build-fuzz/artifacts/; copy a crash into tests/ as a case before mending it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

seconds=${1:-60}
ensure_packages cmake ninja-build clang libclang-rt-dev
build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVEL_BUILD_FUZZ=ON -DQUORVEL_BUILD_UI=OFF -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" --target backup_setting_fuzzer inboxes_scan_fuzzer

mkdir -p "$build/artifacts"
run() {  # TARGET CORPUS MAX_LEN [SEED_DIR...]
  mkdir -p "$build/corpus/$2"
  "$build/fuzz/$1" -max_total_time="$seconds" -max_len="$3" -timeout=10 \
    -artifact_prefix="$build/artifacts/$1-" -print_final_stats=1 \
    "$build/corpus/$2" "fuzz/corpus/$2" "${@:4}"
}
run backup_setting_fuzzer backup_setting 8192 tests/data/ini  # the reference files seed it too
run inboxes_scan_fuzzer inboxes_scan 1024
