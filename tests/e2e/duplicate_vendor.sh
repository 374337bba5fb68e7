#!/usr/bin/env bash
# A warning before a duplicate vendor, in a real terminal: a clerk adds a vendor and types
# the phone number of a vendor already on file; F10 shows "Looks like CODE Name (same
# phone). Save anyway?" with No lit; Enter (No) goes back to the phone with nothing
# written; F10 again and Yes saves the vendor.
#   bash duplicate_vendor.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"
data=$work/demo/MENU/DATA
csv="$SOURCE_DIR/demo/VENDORS.csv"
code=$(awk -F, 'NR == 2 { print $1 }' "$csv")
name=$(awk -F, 'NR == 2 { print $2 }' "$csv")
phone=$(awk -F, 'NR == 2 { print $9 }' "$csv")
stored() { "$BUILD_DIR/vendfile" export "$data/VENDORS.DAT" | cut -d, -f1 | grep -c '^ZZDUP001$' || true; }

e2e_start "$work/demo" env VEND_DRIVE="$work/demo" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"
e2e_keys IC
e2e_wait_for "Record will be Added"
e2e_keys -l "zzdup001"
e2e_keys Enter
e2e_keys -l "Brand New Supplies"; e2e_keys Enter
e2e_keys Enter Enter Enter Enter                      # address, city, state, zip
e2e_keys -l "$phone"
e2e_keys F10
# No terms code typed: the terms table opens; Enter takes its first code.
e2e_wait_for "Terms Table"
e2e_keys Enter
e2e_wait_for "Looks like $code $name (same phone). Save anyway?"
e2e_keys Enter                                        # No, lit first
e2e_wait_for "Record will be Added"
sleep 0.3
if e2e_screen | grep -qF "Save anyway?"; then e2e_fail "the box stayed after No"; fi
[ "$(stored)" = 0 ] || e2e_fail "No wrote the vendor"

e2e_keys F10
e2e_wait_for "Looks like $code $name (same phone). Save anyway?"
e2e_keys Left Enter                                   # Yes
e2e_wait_for "Vendor Maintenance Table"
e2e_wait_for "ZZDUP001"
[ "$(stored)" = 1 ] || e2e_fail "Yes did not write the vendor"
e2e_keys Escape
e2e_wait_for "Enter to Select"
e2e_keys Escape
status=$(e2e_wait_exit 5) || e2e_fail "Esc on the main menu did not end the program"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"
echo "duplicate vendor: ok"
