# Sourced by the benchmark scripts: the Inboxes fixtures, made once.
#   dir=$(ensure_fixture BUILD_DIR FIXTURES_DIR USERS)
ensure_fixture() {
  local dir=$2/inboxes-$3
  if [ ! -e "$dir/.complete" ]; then
    echo "Making $dir ..." >&2
    rm -rf "$dir"
    mkdir -p "$2"
    "$1/bench/make_inboxes" "$dir" "$3" >&2
    touch "$dir/.complete"  # hidden, so never a user
  fi
  echo "$dir"
}
