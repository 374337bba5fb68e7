#!/usr/bin/env bash
# A vendor added in the vendor form is in the data file as soon as the table shows it, for
# the other programs of the suite that read the file directly (a durable add syncs the
# journal alone, and writes its slot and header into the data file unsynced); leaving the
# table syncs it, and the files check clean with the vendor in them.
# Usage: add_seen_at_once.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
vf=$BUILD_DIR/vendfile
e2e_demo "$work/demo"
work=$work/demo
data=$work/MENU/DATA

e2e_start "$work" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"
# The code moves on by itself at its eighth character; every other field as the form asks.
e2e_keys IC
e2e_wait_for "Record will be Added"
e2e_keys -l "ZZSEEN01"
e2e_keys Enter  # account status
for field in "Seen At Once Supply" "1 Main Street" "Dallas" "TX" "752011234" "2145550100"; do
  e2e_keys -l "$field"
  e2e_keys Enter
done
e2e_keys IC; e2e_keys -l "2145550101"; e2e_keys Enter
for field in "2145550102" "2145550103" "Pat Green" "Lee Brown" "Dock 9" "Buyer" \
  "1/15/2020" "7/4/1970" "2500"; do
  e2e_keys -l "$field"
  e2e_keys Enter
done
e2e_keys -l "N3"
e2e_keys F10
e2e_wait_for "Vendor Maintenance Table"
e2e_wait_for "ZZSEEN01"
# Still in the table, nothing closed: the slot is in the data file for any reader.
grep -qaF "Seen At Once Supply" "$data/VENDORS.DAT" ||
  e2e_fail "the vendor added is not in the data file while the table shows it"
e2e_keys Escape
e2e_wait_for "Update Vendors"
e2e_keys Escape
status=$(e2e_wait_exit 10) || e2e_fail "the program did not end"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"
out=$("$vf" check "$data/VENDORS.DAT") || e2e_fail "vendfile check VENDORS: $out"
"$vf" export "$data/VENDORS.DAT" | grep -q "^ZZSEEN01,Seen At Once Supply," ||
  e2e_fail "ZZSEEN01 is not in the file"
echo "add seen at once: ok"
