# Sourced by a script that runs Wine: `apart_from_shares SCRIPT "$@"` runs
# the rest of that script (SCRIPT, as found from the current folder) where
# the machine's shares and FUSE mounts cannot stall it.
# Wine stats every mount point of the machine to find a drive's device (in
# its volume and drive calls, and in installers such as NSIS's), so one
# stalled share anywhere on the machine would stall every Windows program it
# runs. Where the system allows it (root, and mount namespaces), the script
# runs again in a mount namespace of its own with those mounts detached; the
# machine keeps them. Mounts that hold the checkout, the cache or the
# temporary folder stay. Elsewhere the script runs on as it is.

# Mounts that can stall: network file systems and FUSE.
apart_stalling_types='^(fuse|fuse\..*|fuseblk|nfs|nfs4|cifs|smb3|smbfs|ncpfs|9p|ceph|glusterfs|afs)$'

# Whether the mount point $1 is one of the paths after it or holds one.
apart_holds_a_kept_path() {
  local point=$1 path
  shift
  [ "$point" = / ] && return 0
  for path in "$@"; do
    case "$path" in "$point" | "$point"/*) return 0 ;; esac
  done
  return 1
}

# Detaches the stalling mounts of this namespace from their mount points,
# by their names in mountinfo only: a look at a stalled mount would hang.
apart_detach_stalling_mounts() {
  local kept=("$PWD" "${XDG_CACHE_HOME:-$HOME/.cache}" "${TMPDIR:-/tmp}")
  local line fields point type
  while IFS= read -r line; do
    read -r -a fields <<<"${line%% - *}"
    point=$(printf '%b' "${fields[4]//\\/\\0}")  # mountinfo escapes blanks as \040
    read -r type _ <<<"${line#* - }"
    [[ $type =~ $apart_stalling_types ]] || continue
    apart_holds_a_kept_path "$point" "${kept[@]}" && continue
    # --no-canonicalize: umount would otherwise stat the mount point.
    umount --lazy --no-canonicalize "$point" 2>/dev/null || true
  done < /proc/self/mountinfo
}

apart_from_shares() {  # SCRIPT ARG...
  local script=$1
  shift
  if [ -n "${QUORVEL_APART_FROM_SHARES:-}" ]; then
    apart_detach_stalling_mounts
  elif [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null &&
       unshare --mount --propagation private true 2>/dev/null; then
    QUORVEL_APART_FROM_SHARES=1 exec unshare --mount --propagation private "$script" "$@"
  fi
}
