#!/usr/bin/env bash
# The folders of an Inboxes served by a real smbd, judged as its Windows
# clients see them: a private smbd on 127.0.0.1 shares a scratch Inboxes
# whose folders get their attributes through the server (smbclient mkdir
# and setmode) and on disk (setfattr, in the forms that other tools and
# older Samba versions leave). `users` must list exactly the folders that
# `smbclient ls` shows without H or S, and `restore --all` give exactly
# their lines, with -j 1 and with the default number of workers.
#   smbd_hidden_test.sh CLI
# Exit 77 (skipped) where smbd cannot run here, except under CI=true.
set -euo pipefail
cli=$1

skip() {
  if [ "${CI:-}" = true ]; then
    echo "smbd_hidden_test: $* (not skipped in CI)" >&2
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "smbd needs root"
smbd=$(command -v smbd || echo /usr/sbin/smbd)
for tool in "$smbd" smbclient setfattr; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-smbd-XXXXXX")
share=$scratch/Inboxes
conf=$scratch/smb.conf
smbd_pid=
stop_smbd() {  # this smbd alone, by its pid: its group is the test runner's
  if [ -n "$smbd_pid" ]; then
    kill -TERM "$smbd_pid" 2>/dev/null || true
    wait "$smbd_pid" 2>/dev/null || true
    smbd_pid=
  fi
}
trap 'stop_smbd; rm -rf "$scratch"' EXIT
mkdir -p "$share" "$scratch"/{lock,state,cache,private,pid,ncalrpc}
setfattr -n user.probe -v 1 "$scratch" 2>/dev/null ||
  skip "$(df --output=fstype "$scratch" | tail -n 1) at ${TMPDIR:-/tmp} keeps no user attributes"

write_conf() {  # PORT
  cat >"$conf" <<EOF
[global]
  server role = standalone server
  interfaces = 127.0.0.1
  bind interfaces only = yes
  smb ports = $1
  disable netbios = yes
  lock directory = $scratch/lock
  state directory = $scratch/state
  cache directory = $scratch/cache
  private dir = $scratch/private
  binddns dir = $scratch/private
  pid directory = $scratch/pid
  ncalrpc dir = $scratch/ncalrpc
  log file = $scratch/smbd.log
  passdb backend = tdbsam
  map to guest = Bad User
  guest account = root
  load printers = no
  printcap name = /dev/null
  store dos attributes = yes
[inboxes]
  path = $share
  read only = no
  guest ok = yes
  force user = root
EOF
}

port_answers() {  # PORT
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A port of its own, so that tests run side by side; another taker of the
# port between the look and smbd's bind makes smbd exit, and the next is tried.
start_smbd() {
  local port tries
  for port in $((20000 + $$ % 20000)) $((20000 + ($$ + 7919) % 20000)) $((20000 + ($$ + 15331) % 20000)); do
    port_answers "$port" && continue
    write_conf "$port"
    "$smbd" --foreground -s "$conf" </dev/null >"$scratch/smbd.out" 2>&1 &
    smbd_pid=$!
    for tries in $(seq 100); do
      kill -0 "$smbd_pid" 2>/dev/null || break
      if port_answers "$port"; then
        smb_port=$port
        return 0
      fi
      sleep 0.1
    done
    stop_smbd
  done
  return 1
}
start_smbd || skip "smbd could not serve on 127.0.0.1: $(tail -n 5 "$scratch/smbd.out" "$scratch/smbd.log" 2>/dev/null)"

smb() {  # COMMANDS
  smbclient -s "$conf" -N -p "$smb_port" //127.0.0.1/inboxes -c "$1"
}

hex() {  # PRINTF-FORMAT: its bytes as hex digits
  printf -- "$1" | od -An -v -tx1 | tr -d ' \n'
}

# Through the server, as the administrator's Windows clients set them.
server_made=(srv_plain srv_hidden srv_system srv_both srv_unhidden srv_readonly srv_archive srv_hidden_archive
             srv_system_left)
commands=
for name in "${server_made[@]}"; do commands+="mkdir $name;"; done
commands+="setmode srv_hidden +h; setmode srv_system +s; setmode srv_both +hs; setmode srv_unhidden +h;"
commands+="setmode srv_unhidden -h; setmode srv_readonly +r; setmode srv_archive +a;"
commands+="setmode srv_hidden_archive +ha; setmode srv_system_left +hs; setmode srv_system_left -h"
smb "$commands" >"$scratch/setmode.out" 2>&1 || { cat "$scratch/setmode.out" >&2; exit 1; }

# On disk: the text forms, as printf formats.
text_forms=(
  t_hidden '0x2'            t_directory '0x10'      t_directory_hidden '0x22'  t_system '0x4'
  t_upper_prefix '0X12'     t_no_prefix '12'        t_with_nul '0x12\0'        t_trailing_blank '0x12 '
  t_leading_tab '\t0x12'    t_blanks '\v\f\r 0x12'  t_newline '0x12\n'         t_junk '0x12junk'
  t_plus '+0x12'  t_negative_one '-0x1'  t_over_32_bits '0x100000012'  t_64_bits '0xffffffffffffff02'
  t_over_64_bits '0x1ffffffffffffff02'  t_negative '-0x2'  t_negative_plain '-0x10'
  t_negative_over_32 '-0x100000010'  t_prefix_alone '0x'  t_prefix_no_digit '0xg2'
  t_prefix_twice '0x0x12'   t_high_byte_after '0x12\xff'
  t_longest "$(printf '%0256d' 2)"  t_too_long "$(printf '%0257d' 2)"
  # No digit for %x: smbd's variable is left unset, and every run seen showed
  # such a folder as hidden or system.
  t_letters 'zz'  t_plus_letter '+x12'  t_two_minus '--12'  t_two_signs '+-0x12'  t_blanks_only '   '
  t_letter_first 'g12'  t_x_alone 'x'  t_high_byte_first '\xff0x12'  t_nul_alone '\0'
)
# On disk: the binary forms as hex digits.
time=00c0f4b02c6fdb01
repeat_time() { local i; for ((i = 0; i < $1; i++)); do printf %s "$time"; done; }
v2="0000""0200""0200""0000""00000000""12000000""00000000$(repeat_time 5)"
record_forms=(
  r_samba_hidden    "0000""0500""0500""0000""11000000""12000000$time"
  r_samba_plain     "0000""0500""0500""0000""11000000""10000000$time"
  r_level_at_4      "$(hex zz)0000""0500""0500""11000000""12000000$time"
  r_level_at_6      "$(hex 0x10)0000""0500""0500""0000""11000000""12000000$time"
  r_level_aligned   "$(hex 0x10)0000""0500""0000""05000000""11000000""12000000$time"
  r_record_over_text "$(hex 0x12)0000""0500""0500""0000""11000000""10000000$time"
  r_text_plain_record_hidden "$(hex 0x10)0000""0500""0500""0000""11000000""12000000$time"
  r_version1        "0000""0100""0100""0000""12000000""00000000$(repeat_time 4)"
  r_version1_cut    "0000""0100""0100""0000""12000000""00000000$(repeat_time 3)"
  r_version2        "$v2$(hex name)00"
  r_version2_no_nul "${v2}41"
  r_version2_no_name "$v2"
  r_version2_bad_name "${v2}fffe00"
  r_version2_overlong "${v2}c080"
  r_version2_surrogate "${v2}eda080"
  r_version2_utf8   "${v2}c3a9f0908080"
  r_version3        "0000""0300""0300""0000""01000000""12000000""00000000$(repeat_time 4)"
  r_version3_cut    "0000""0300""0300""0000""01000000""12000000""00000000$(repeat_time 3)"
  r_version4        "0000""0400""0400""0000""11000000""12000000$(repeat_time 2)"
  r_version4_cut    "0000""0400""0400""0000""11000000""12000000$time"
  r_valid_none      "0000""0500""0500""0000""00000000""12000000$time"
  r_padding         "00ff""0500""0500""ffff""11000000""12000000$time"
  r_bytes_after     "0000""0500""0500""0000""11000000""12000000${time}aabbccdd"
  r_version5_cut    "0000""0500""0500""0000""11000000""1200000000c0f4b0"
  r_versions_differ "0000""0500""0400""0000""11000000""12000000$(repeat_time 2)"
  r_version0        "0000""0000""0000""0000""11000000""12000000$(repeat_time 3)"
  r_version6        "0000""0600""0600""0000""11000000""12000000$(repeat_time 3)"
  r_version_ffff    "$(hex 0x12)0000""ffff""ffff""0000""12000000$(repeat_time 4)"
  r_stray_byte      "$(hex 0x2)0005"
  r_stray_bytes     "$(hex 0x12)00414243"
  r_versions_only   "$(hex 0x2)0005000500"
  r_longest         "0000""0500""0500""0000""11000000""12000000$time$(printf '%0464d' 0)"
  r_too_long        "0000""0500""0500""0000""11000000""12000000$time$(printf '%0466d' 0)"
)
set_on_disk() {  # NAME HEX
  mkdir "$share/$1"
  setfattr -n user.DOSATTRIB -v "0x$2" "$share/$1"
}
for ((i = 0; i < ${#text_forms[@]}; i += 2)); do
  set_on_disk "${text_forms[i]}" "$(hex "${text_forms[i + 1]}")"
done
for ((i = 0; i < ${#record_forms[@]}; i += 2)); do
  set_on_disk "${record_forms[i]}" "${record_forms[i + 1]}"
done
mkdir "$share/t_empty"
setfattr -n user.DOSATTRIB -v '""' "$share/t_empty"
mkdir "$share/disk_plain" "$share/.dotted"
ln -s srv_hidden "$share/link_to_hidden"
ln -s srv_plain "$share/link_to_plain"
ln -s r_level_at_4 "$share/link_to_record"
echo "not a folder" >"$share/plain_file"
for folder in "$share"/*/ "$share"/.dotted/; do
  [ -L "${folder%/}" ] && continue
  printf '[USERS.CFG]\r\nBACKUPSETTING=setting of %s\r\n' "$(basename "$folder")" >"$folder/userinfo.txt"
done

# What smbd shows: "  NAME  ATTRIBUTES  SIZE  DATE", the folders without H or S.
smb ls >"$scratch/ls.out" 2>&1 || { cat "$scratch/ls.out" >&2; exit 1; }
awk 'NF >= 7 && $1 != "." && $1 != ".." && $2 ~ /D/ && $2 !~ /[HS]/ { print $1 }' "$scratch/ls.out" |
  sort >"$scratch/smbd-visible"
folders=$(awk 'NF >= 7 && $1 != "." && $1 != ".." && $2 ~ /D/' "$scratch/ls.out" | wc -l)
visible=$(wc -l <"$scratch/smbd-visible")
stop_smbd
echo "smbd shows $folders folders, $visible of them neither hidden nor system"
if [ "$visible" -eq 0 ] || [ "$visible" -eq "$folders" ]; then
  echo "smbd hid none or all of the folders: its listing was not read" >&2
  cat "$scratch/ls.out" >&2
  exit 1
fi

failed=0
for jobs in 1 default; do
  options=()
  [ "$jobs" = default ] || options=(-j "$jobs")
  "$cli" "${options[@]}" users "$share" >"$scratch/users"
  if ! sort "$scratch/users" | diff -u "$scratch/smbd-visible" - >"$scratch/users.diff"; then
    echo "-j $jobs: 'users' (+) against what smbd shows (-), $(grep -c '^[-+][^-+]' "$scratch/users.diff") differ:" >&2
    cat "$scratch/users.diff" >&2
    failed=1
  fi
  "$cli" "${options[@]}" restore "$share" --all >"$scratch/restored"
  while read -r name; do
    sed -n 's/^BACKUPSETTING=\(.*\)\r$/\1/p' "$share/$name/userinfo.txt"
  done <"$scratch/users" >"$scratch/expected-lines"
  if ! diff -u "$scratch/expected-lines" "$scratch/restored" >&2; then
    echo "-j $jobs: 'restore --all' (+) gave other lines than the listed users' (-)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "0 folders judged otherwise than smbd shows them, -j 1 and default"
exit "$failed"
