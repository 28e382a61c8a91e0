#!/usr/bin/env bash
# The windows on a slow network share: an Inboxes fixture mounted through
# bench/delay_fs (every call waits, lookups side by side as on a share), the
# main window's scan and restore run offscreen by gui_bench --share, which
# prints the longest time the GUI thread went without its events, the times
# against the command line, against the share's own floor for the calls made
# (and against one worker at the smaller sizes), and the time from Cancel to
# the handler's end with the share stalled.
#   bench/gui_share_run.sh [USERS...]     (default: 300 10000)
# Settings, from the environment:
#   QUORVEL_SHARE_DELAY_US     delay of each call in microseconds (100000)
#   QUORVEL_SHARE_OPTIONS      more options for delay_fs, such as the SMB
#                              client's one second of caching:
#                              "-o attr_timeout=1,entry_timeout=1"
#   QUORVEL_SHARE_ONE_JOB_UP_TO  sizes up to this also run with one worker (300)
#   QUORVEL_SHARE_BUILD        build directory (build-bench)
#   QUORVEL_BENCH_FIXTURES     where fixtures go (BUILD/fixtures)
# Mounting needs /dev/fuse and root (or fusermount3); without them the run is
# skipped with a message and exit status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. bench/fixtures.sh

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev libfuse3-dev fuse3
build=${QUORVEL_SHARE_BUILD:-build-bench}
delay_us=${QUORVEL_SHARE_DELAY_US:-100000}
read -r -a share_options <<<"${QUORVEL_SHARE_OPTIONS:-}"
one_job_up_to=${QUORVEL_SHARE_ONE_JOB_UP_TO:-300}
fixtures=${QUORVEL_BENCH_FIXTURES:-$build/fixtures}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(300 10000)

skip() {
  echo "GUI share benchmark skipped: $*" >&2
  exit 0
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
[ -x "$build/bench/delay_fs" ] || skip "$build/bench/delay_fs was not built (needs libfuse3-dev)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
[ "$(id -u)" -eq 0 ] || command -v fusermount3 >/dev/null || skip "mounting needs root or fusermount3"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-gui-share.XXXXXX")
share=$work/Inboxes
mkdir "$share"

unmount() {
  if mountpoint -q "$share"; then
    if command -v fusermount3 >/dev/null; then
      fusermount3 -uz "$share"
    else
      umount -l "$share"
    fi
  fi
}
trap 'unmount; rm -rf "$work"' EXIT

echo "delay_fs: every call after $((delay_us / 1000)) ms, lookups side by side ${share_options[*]}"
for users in "${sizes[@]}"; do
  dir=$(ensure_fixture "$build" "$fixtures" "$users")
  "$build/bench/delay_fs" --delay-us "$delay_us" --parallel-lookups --pid-file "$work/pid" \
    --calls-file "$work/calls" "$dir" "$share" "${share_options[@]}" \
    || skip "delay_fs could not mount $share"
  one_job=()
  [ "$users" -le "$one_job_up_to" ] && one_job=(--one-job)
  echo "== $users users"
  QT_QPA_PLATFORM=offscreen "$build/bench/gui_bench" --share "$share" "$work/pid" "$work/calls" \
    "$build/cli/quorvel-restore-cli" "${one_job[@]}" 2> >(grep -v '^gui_bench: 已取消' >&2)
  unmount
done
