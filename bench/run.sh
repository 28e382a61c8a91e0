#!/usr/bin/env bash
# Builds the benchmarks with optimisation, makes the Inboxes fixtures that
# are missing, runs every benchmark several times and prints the medians with
# their ratios to the floor loops measured in the same run.
#   bench/run.sh [N...]      user counts (default: 10000 100000)
# Fixtures go to $QUORVEL_BENCH_FIXTURES (default build-bench/fixtures).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/ensure-packages.sh

ensure_packages "${BUILD_PACKAGES[@]}" libbenchmark-dev python3
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
build=build-bench
fixtures=${QUORVEL_BENCH_FIXTURES:-$build/fixtures}
repetitions=${QUORVEL_BENCH_REPETITIONS:-5}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null

dirs=()
for n in "${counts[@]}"; do
  dir=$fixtures/inboxes-$n
  if [ ! -e "$dir/.complete" ]; then
    echo "Making $dir ..." >&2
    rm -rf "$dir"
    mkdir -p "$fixtures"
    "$build/bench/make_inboxes" "$dir" "$n"
    touch "$dir/.complete"  # hidden, so never a user
  fi
  dirs+=("$dir")
done

# Warm the caches: the figures are for files the system has seen.
for dir in "${dirs[@]}"; do
  "$build/cli/quorvel-restore-cli" restore "$dir" --all >/dev/null
done

flags=(--benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true
       --benchmark_out_format=json)
"$build/bench/gathering_bench" "${flags[@]}" --benchmark_out="$build/gathering.json" \
  "$build/cli/quorvel-restore-cli" "${dirs[@]}" >&2
QT_QPA_PLATFORM=offscreen "$build/bench/windows_bench" "${flags[@]}" \
  --benchmark_out="$build/windows.json" "${dirs[@]}" >&2
python3 bench/report.py "$build/gathering.json" "$build/windows.json"
