#!/usr/bin/env bash
# Times the command line on a simulated network share: an Inboxes fixture
# mounted through bench/delay_fs, which delays every file system call, with
# no attribute, entry or data caching in the kernel. Each command runs once
# on the mount, and its output must be byte for byte the one it gives on the
# source directory.
#   bench/share_run.sh
# Settings, from the environment:
#   QUORVEL_SHARE_USERS        user folders in the fixture (10000)
#   QUORVEL_SHARE_DELAY_US     delay of each call in microseconds (1000)
#   QUORVEL_SHARE_LOOKUPS      "parallel" (default): lookups in one directory
#                              side by side, each paying the delay, as on a
#                              share (delay_fs --parallel-lookups); "serial":
#                              the first lookup of each name in a directory
#                              one at a time, as before, with an untimed scan
#                              first so that the timed runs meet known names
#   QUORVEL_SHARE_JOBS         comma-separated job counts, an empty entry for
#                              the command's default: ",4,16" (default "")
#   QUORVEL_SHARE_JOBS_OPTION  the option given before each count ("-j"); one
#                              ending in "=" is joined to it: "--jobs="
#   QUORVEL_SHARE_CLI          the command (BUILD/cli/quorvel-restore-cli)
#   QUORVEL_SHARE_MOUNT_OPTIONS  more delay_fs options, e.g.
#                              "-o attr_timeout=1,entry_timeout=1" for the
#                              SMB client's one second of actimeo
#   QUORVEL_SHARE_STALL_SECONDS  whole seconds; if above 0, one more restore
#                              --all, started with the share stalled (delay_fs
#                              takes SIGUSR1) and released (SIGUSR2) after
#                              them: it must wait, then end with the same
#                              output (0)
#   QUORVEL_SHARE_BUILD        build directory (build)
#   QUORVEL_BENCH_FIXTURES     where fixtures go (BUILD/fixtures)
# Mounting needs /dev/fuse and root (or fusermount3); without them the run is
# skipped with a message and exit status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. bench/fixtures.sh

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev libfuse3-dev fuse3
build=${QUORVEL_SHARE_BUILD:-build}
users=${QUORVEL_SHARE_USERS:-10000}
delay_us=${QUORVEL_SHARE_DELAY_US:-1000}
lookups=${QUORVEL_SHARE_LOOKUPS:-parallel}
stall_seconds=${QUORVEL_SHARE_STALL_SECONDS:-0}
cli=${QUORVEL_SHARE_CLI:-$build/cli/quorvel-restore-cli}
jobs_option=${QUORVEL_SHARE_JOBS_OPTION:--j}
fixtures=${QUORVEL_BENCH_FIXTURES:-$build/fixtures}
IFS=, read -ra job_counts <<<"${QUORVEL_SHARE_JOBS:-}"
[ ${#job_counts[@]} -gt 0 ] || job_counts=("")
read -ra mount_options <<<"${QUORVEL_SHARE_MOUNT_OPTIONS:-}"
case $lookups in
  parallel) mount_options+=(--parallel-lookups) lookups_said="side by side in a directory" ;;
  serial) lookups_said="one at a time per directory, names known from an untimed scan" ;;
  *)
    echo "share_run: QUORVEL_SHARE_LOOKUPS must be parallel or serial, not '$lookups'" >&2
    exit 2
    ;;
esac

skip() {
  echo "share benchmark skipped: $*" >&2
  exit 0
}

if [ ! -e "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_UI=OFF \
        -DQUORVEL_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" >/dev/null
[ -x "$build/bench/delay_fs" ] || skip "$build/bench/delay_fs was not built (needs libfuse3-dev and -DQUORVEL_BUILD_BENCH=ON)"
[ -c /dev/fuse ] || skip "no /dev/fuse on this machine"
[ "$(id -u)" -eq 0 ] || command -v fusermount3 >/dev/null || skip "mounting needs root or fusermount3"

dir=$(ensure_fixture "$build" "$fixtures" "$users")

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-share.XXXXXX")
share=$work/Inboxes
mkdir "$share"

unmount() {
  if mountpoint -q "$share"; then
    # Lazily if a reader is still inside, so that the mount never stays.
    if command -v fusermount3 >/dev/null; then
      fusermount3 -u "$share" 2>/dev/null || fusermount3 -uz "$share"
    else
      umount "$share" 2>/dev/null || umount -l "$share"
    fi
  fi
  rm -rf "$work"
}
trap unmount EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Whether the process is still at work (neither gone nor a zombie).
running() {
  local state
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]
}

# Whole microseconds since the epoch.
now_us() { echo "${EPOCHREALTIME/./}"; }

# Runs the command with its output to OUT and prints the seconds it took.
timed() {
  local out=$1 start
  shift
  start=$(now_us)
  "$@" >"$out" || return
  local took=$(($(now_us) - start))
  printf '%d.%03d' $((took / 1000000)) $((took / 1000 % 1000))
}

jobs_args() {
  local count=$1
  if [ -z "$count" ]; then
    return
  elif [[ $jobs_option == *= ]]; then
    printf '%s\n' "$jobs_option$count"
  else
    printf '%s\n' "$jobs_option" "$count"
  fi
}

# The reference outputs, read straight from the source (which also warms its
# cache, so that the share's times are the delay's and not the disk's).
declare -A local_seconds
local_seconds[users]=$(timed "$work/users.expected" "$cli" users "$dir")
local_seconds[restore]=$(timed "$work/restore.expected" "$cli" restore "$dir" --all)
count=$(wc -l <"$work/users.expected")

pid_file=$work/delay_fs.pid
"$build/bench/delay_fs" --delay-us "$delay_us" --pid-file "$pid_file" "${mount_options[@]}" "$dir" "$share" \
  || skip "delay_fs could not mount $share (see its message above)"
if [ "$lookups" = serial ]; then
  # One untimed scan first, so that the kernel knows every folder's name: it
  # looks up a name it has not seen yet one at a time per directory, however
  # many readers wait, and only parallel runs would pay that. A known name is
  # looked up again on each use all the same (entry_timeout=0).
  "$cli" users "$share" >/dev/null
fi

echo "Share: $count users in $dir, $delay_us µs a call, lookups $lookups_said"
printf '%-18s %-8s %10s %12s %10s\n' command jobs share per-user "on source"
for jobs in "${job_counts[@]}"; do
  mapfile -t extra < <(jobs_args "$jobs")
  for command in users restore; do
    operands=("$command" "$share")
    [ "$command" = restore ] && operands+=(--all)
    if ! seconds=$(timed "$work/$command.got" "$cli" "${operands[@]}" "${extra[@]}"); then
      echo "share_run: '$cli ${operands[*]} ${extra[*]}' failed through the share" >&2
      exit 1
    fi
    if ! cmp -s "$work/$command.expected" "$work/$command.got"; then
      echo "share_run: '$command' gives other output through the share than on $dir" >&2
      exit 1
    fi
    per_user=$(awk -v s="$seconds" -v n="$count" 'BEGIN { printf "%.2f ms", s * 1000 / n }')
    label=${operands[*]/#$share/DIR}
    printf '%-18s %-8s %9ss %12s %9ss\n' "$label" "${jobs:-default}" "$seconds" "$per_user" \
      "${local_seconds[$command]}"
  done
done

[ "$stall_seconds" -gt 0 ] || exit 0
# A stalled share: the restore must wait the whole stall, then end as usual.
daemon=$(<"$pid_file")
kill -USR1 "$daemon"
start=$(now_us)
"$cli" restore "$share" --all >"$work/stalled.got" &
restore=$!
sleep "$stall_seconds"
if ! running "$restore"; then
  echo "share_run: restore ended while the share was stalled" >&2
  exit 1
fi
kill -USR2 "$daemon"
released=$(now_us)
if ! wait "$restore"; then
  echo "share_run: restore failed after the share was released" >&2
  exit 1
fi
ended=$(now_us)
if ! cmp -s "$work/restore.expected" "$work/stalled.got"; then
  echo "share_run: restore gives other output after a stall than on $dir" >&2
  exit 1
fi
awk -v stalled=$((released - start)) -v after=$((ended - released)) \
  'BEGIN { printf "Stalled %.2f s: restore DIR --all waited, then ended %.2f s after the release, same output\n", stalled / 1e6, after / 1e6 }'
