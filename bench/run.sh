#!/usr/bin/env bash
# Builds the benchmarks with optimisation, makes the Inboxes fixtures that
# are missing, runs every benchmark several times and prints the medians with
# their ratios to the floor loops measured in the same run: from a cold cache
# first (root only: the caches are dropped before each run), then warm.
#   bench/run.sh [N...]      user counts (default: 10000 100000 300000; up to
#                            1000000 and more, if asked: some 4 GB of fixture)
# Settings, from the environment:
#   QUORVEL_BENCH_BUILD             build directory (build-bench)
#   QUORVEL_BENCH_FIXTURES          where fixtures go (BUILD/fixtures)
#   QUORVEL_BENCH_REPETITIONS       runs of each warm figure (5)
#   QUORVEL_BENCH_COLD_USERS        users of the cold runs (100000; 0: none)
#   QUORVEL_BENCH_COLD_REPETITIONS  runs of each cold figure (5: a disk varies)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh
. bench/fixtures.sh

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev python3 time
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000 300000)
build=${QUORVEL_BENCH_BUILD:-build-bench}
fixtures=${QUORVEL_BENCH_FIXTURES:-$build/fixtures}
repetitions=${QUORVEL_BENCH_REPETITIONS:-5}
cold_users=${QUORVEL_BENCH_COLD_USERS:-100000}
cold_repetitions=${QUORVEL_BENCH_COLD_REPETITIONS:-5}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null

dirs=()
for n in "${counts[@]}"; do
  dirs+=("$(ensure_fixture "$build" "$fixtures" "$n")")
done

flags=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
       --benchmark_out_format=json)

# From the disk: the caches dropped before each run, which needs root.
rm -f "$build/gathering-cold.json"
if [ "$cold_users" -eq 0 ]; then
  :
elif [ "$(id -u)" -ne 0 ] || [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "cold benchmarks skipped: dropping the caches needs root and a writable /proc/sys/vm/drop_caches" >&2
else
  cold_dir=$(ensure_fixture "$build" "$fixtures" "$cold_users")
  "$build/bench/gathering_bench" --benchmark_repetitions="$cold_repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_out_format=json --benchmark_out="$build/gathering-cold.json" \
    --cold "$build/cli/quorvel-restore-cli" "$cold_dir" >&2
fi
cold_json=()
[ -s "$build/gathering-cold.json" ] && cold_json=("$build/gathering-cold.json")

# Warm the caches: the figures are for files the system has seen.
for dir in "${dirs[@]}"; do
  "$build/cli/quorvel-restore-cli" restore "$dir" --all >/dev/null
done

"$build/bench/gathering_bench" "${flags[@]}" --benchmark_out="$build/gathering.json" \
  "$build/cli/quorvel-restore-cli" "${dirs[@]}" >&2
# The windows; the scattered restore up to 100,000 users: past that, making
# the selection of N/2 ranges (Qt's own selection model, outside the timed
# part) takes minutes.
windowed=() large=()
for i in "${!counts[@]}"; do
  if [ "${counts[$i]}" -le 100000 ]; then windowed+=("${dirs[$i]}"); else large+=("${dirs[$i]}"); fi
done
gui_json=()
if [ ${#windowed[@]} -gt 0 ]; then
  QT_QPA_PLATFORM=offscreen "$build/bench/gui_bench" "${flags[@]}" \
    --benchmark_out="$build/gui.json" "${windowed[@]}" >&2
  gui_json+=("$build/gui.json")
fi
if [ ${#large[@]} -gt 0 ]; then
  QT_QPA_PLATFORM=offscreen "$build/bench/gui_bench" "${flags[@]}" \
    --benchmark_out="$build/gui-large.json" --no-scattered "${large[@]}" >&2
  gui_json+=("$build/gui-large.json")
fi
# Peak memory of the whole-process restore, measured by time(1): a process
# started from the benchmarks would inherit their high-water mark.
: >"$build/memory.tsv"
for dir in "${dirs[@]}"; do
  peak=$( { /usr/bin/time -f %M "$build/cli/quorvel-restore-cli" restore "$dir" --all >/dev/null; } 2>&1 )
  lines=$("$build/cli/quorvel-restore-cli" restore "$dir" --all | wc -c)
  users=$("$build/cli/quorvel-restore-cli" users "$dir" | wc -l)
  users_peak=$( { /usr/bin/time -f %M "$build/cli/quorvel-restore-cli" users "$dir" >/dev/null; } 2>&1 )
  names=$("$build/cli/quorvel-restore-cli" users "$dir" | wc -c)
  printf '%s\t%s\t%s\t%s\t%s\n' "$users" "$peak" "$lines" "$users_peak" "$names" >>"$build/memory.tsv"
done
python3 bench/report.py "$build/memory.tsv" "$build/gathering.json" "${gui_json[@]}" "${cold_json[@]}"
# The window's restore of every user, each in a fresh process: its peak
# memory beside the text it shows, its longest hold on the window, the
# same for a second restore, and for copying the whole text and the first
# paste request.
for dir in "${dirs[@]}"; do
  QT_QPA_PLATFORM=offscreen "$build/bench/gui_bench" --memory "$dir" 2>/dev/null
done
# The gathering again on two cores, as on a small server.
taskset -c 0,1 "$build/bench/gathering_bench" "${flags[@]}" --benchmark_filter='floor|scan|restore' \
  --benchmark_out="$build/gathering-2cores.json" "$build/cli/quorvel-restore-cli" "${dirs[@]}" >&2
echo
echo "On two cores (taskset -c 0,1):"
python3 bench/report.py "$build/memory.tsv" "$build/gathering-2cores.json" | sed -n '/^| figure/,/^$/p'
# Through a share that answers each call after 1 ms: serial against parallel.
QUORVEL_SHARE_BUILD="$build" QUORVEL_BENCH_FIXTURES="$fixtures" QUORVEL_SHARE_JOBS=",1" bench/share_run.sh  # the default, then one worker
