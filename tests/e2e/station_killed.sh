#!/usr/bin/env bash
# Two stations on one drive, as two clerks would have them: station 2 keeps the vendor
# table open while station 1 saves a vendor's new name and is killed at one of the save's file steps
# (its first to fifth write, its first to third sync: strace sends the kill there). Station
# 2's next save goes through at once, with no error box, station 1 starts again at once, and
# the files check clean at the end with every save station 2 made.
# Usage: station_killed.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
if ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "station killed: skipped (strace cannot trace programs here)"
  exit 0
fi
vf=$BUILD_DIR/vendfile
e2e_demo "$work/demo"
work=$work/demo
data=$work/MENU/DATA

# In the table of the station E2E_TARGET names: the vendor found with the locator gets a
# new company name (a change of the name key as well), saved with F10.
save_name() {  # LOCATOR NAME
  e2e_keys -l "$1"
  e2e_keys Enter
  e2e_wait_for "Record will be Changed"
  e2e_keys Enter Enter  # code, account status
  e2e_keys C-End
  e2e_keys -l "$2"
}

table() {
  e2e_wait_for "Update Vendors"
  e2e_keys Enter
  e2e_wait_for "Vendor Maintenance Table"
}

e2e_start "$work" "$BUILD_DIR/vend"
table

round=0
for step in pwrite64:1 pwrite64:2 pwrite64:3 pwrite64:4 pwrite64:5 fdatasync:1 fdatasync:2 fdatasync:3; do
  call=${step%:*}
  n=${step#*:}
  round=$((round + 1))
  # Station 1, killed at that step of its save.
  e2e_session st1 "$work" strace -f -qq -o /dev/null -e trace="$call" \
    -e inject="$call:signal=KILL:when=$n" "$BUILD_DIR/vend"
  E2E_TARGET=st1 table
  E2E_TARGET=st1 save_name "ACME" "Zenith Office Supply $round"
  E2E_TARGET=st1 e2e_keys F10
  for _ in $(seq 50); do
    e2e_tmux list-panes -t st1 -F '#{pane_current_command}' 2>/dev/null | grep -q sleep && break
    sleep 0.1
  done
  e2e_tmux kill-session -t st1 2>/dev/null || true

  # Station 2 saves at once, and sees no error.
  save_name "BAY" "Bay Paper Works $round"
  e2e_keys F10
  e2e_wait_for "Vendor Maintenance Table"
  e2e_wait_for "Bay Paper Works $round " 15 ||
    e2e_fail "station 2's save after station 1 was killed at $step"
  e2e_screen | grep -qF "REBUILT" && e2e_fail "station 2 was told to rebuild after $step"
  e2e_keys Home

  # Station 1 starts again at once.
  e2e_session st1 "$work" "$BUILD_DIR/vend"
  E2E_TARGET=st1 table
  E2E_TARGET=st1 e2e_screen | grep -qF "Exclusive Access" && e2e_fail "station 1 cannot start again after $step"
  e2e_tmux kill-session -t st1 2>/dev/null || true
done

e2e_keys Escape
e2e_wait_for "Update Vendors"
e2e_keys Escape
status=$(e2e_wait_exit 10) || e2e_fail "station 2 did not end"
[ "$status" = 0 ] || e2e_fail "station 2 ended with exit code $status"
for t in VENDORS NETCODE PRODUCTS; do
  out=$("$vf" check "$data/$t.DAT") || e2e_fail "vendfile check $t: $out"
done
"$vf" export "$data/VENDORS.DAT" | grep '^BAYPAPER,' | grep -q "Bay Paper Works $round," ||
  e2e_fail "station 2's last save is not in the file"
echo "station killed: ok"
