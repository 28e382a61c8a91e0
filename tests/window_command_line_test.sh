#!/usr/bin/env bash
# The window program's command line: --help and --version print on stdout
# and exit 0 with no display at all (nor Qt's offscreen platform), as over
# SSH; an unknown option is named on stderr and ends it with status 1.
#   window_command_line_test.sh PROGRAM VERSION
set -euo pipefail
program=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
headless() { env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$program" "$@"; }

for option in --help -h; do
  headless "$option" >"$scratch/out" 2>"$scratch/err"
  # Qt's own words in Traditional Chinese, as the windows', and ours.
  grep -q '^用法：.*quorvel-restore \[選項\]$' "$scratch/out"
  grep -q 'BACKUPSETTING' "$scratch/out"
  grep -q -- '-v, --version' "$scratch/out"
  test ! -s "$scratch/err"
done
for option in --version -v; do
  test "$(headless "$option")" = "quorvel-restore $version"
done

status=0
QT_QPA_PLATFORM=offscreen timeout 30 "$program" --no-such-option >"$scratch/out" 2>"$scratch/err" || status=$?
test "$status" -eq 1
test ! -s "$scratch/out"
grep -q 'no-such-option' "$scratch/err"
echo "--help, --version and an unknown option answered"
