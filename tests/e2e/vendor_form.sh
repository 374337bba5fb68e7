#!/usr/bin/env bash
# The vendor form in a real terminal: from the main menu a vendor is added with every field
# typed and saved with F10, shows in the table, is found again with the locator, gets a new
# phone number and is deleted; the data files check out afterwards, and the vendor written
# carried every field typed.
# Usage: vendor_form.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
vf=$BUILD_DIR/vendfile
# The demo data set is the drive; the program runs in it.
e2e_demo "$work/demo"
work=$work/demo
data=$work/MENU/DATA
vendors_before=$("$vf" export "$data/VENDORS.DAT" | wc -l)

start_table() {
  e2e_wait_for "Update Vendors"
  e2e_keys Enter
  e2e_wait_for "Vendor Maintenance Table"
}

e2e_start "$work" "$BUILD_DIR/vend"
start_table

# --- add: every field typed, F10 on the terms field ------------------------------------
e2e_keys IC
e2e_wait_for "V E N D O R  F I L E"
e2e_expect_cells 2 24 30 "     Record will be Added     |96|101"
# The code completes by itself at its eighth character.
e2e_keys -l "zztop001"
e2e_keys Right Enter                                  # account status: Non-Active
e2e_keys -l "Zz Top Supply"; e2e_keys Enter
e2e_keys -l "77 Elm Street"; e2e_keys Enter
e2e_keys -l "Dallas"; e2e_keys Enter
e2e_keys -l "TX"; e2e_keys Enter
e2e_keys -l "752011234"; e2e_keys Enter                # zip
e2e_keys -l "2145550100"; e2e_keys Enter               # phone 1
e2e_keys IC; e2e_keys -l "2145550101"; e2e_keys Enter  # phone 2 shows zeros: overwrite them
e2e_keys -l "2145550102"; e2e_keys Enter               # phone 3
e2e_keys -l "2145550103"; e2e_keys Enter               # fax
e2e_keys -l "Pat Green"; e2e_keys Enter
e2e_keys -l "Lee Brown"; e2e_keys Enter
e2e_keys -l "Dock 9"; e2e_keys Enter
e2e_keys -l "Buyer"; e2e_keys Enter
e2e_keys -l "1/15/2020"; e2e_keys Enter
e2e_keys -l "7/4/1970"; e2e_keys Enter
e2e_keys -l "2500"; e2e_keys Enter                     # credit limit
e2e_wait_for "Credit Limit:  \$2,500.00"
e2e_keys -l "N3"
e2e_keys F10
# Back in the table, rebuilt around the new vendor.
e2e_wait_for "Vendor Maintenance Table"
e2e_wait_for "ZZTOP001"
e2e_wait_for "Zz Top Supply"
e2e_wait_for "(214) 555-0100"
e2e_keys Escape
e2e_wait_for "Update Vendors"

# The vendor as written, read with the table closed.
row=$("$vf" export "$data/VENDORS.DAT" | grep '^ZZTOP001,') || e2e_fail "ZZTOP001 was not written"
today=$(date +%-m/%-d/%Y)
want="ZZTOP001,Zz Top Supply,77 Elm Street,Dallas,TX,75201-1234,Pat Green,Lee Brown,2145550100,2145550101,2145550102,2145550103,Dock 9,Buyer,Non-Active,1/15/2020,7/4/1970,N3,2500.00,0.00,$today"
case "$row" in
  "$want"*) ;;
  *) e2e_fail "the vendor written: [$row], expected it to start [$want]" ;;
esac

# --- change its phone -------------------------------------------------------------------
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"
e2e_keys -l "ZZ"
e2e_wait_for "Zz Top Supply"
e2e_keys Enter
e2e_wait_for "Record will be Changed"
for _ in 1 2 3 4 5 6 7; do e2e_keys Enter; done       # code .. zip
e2e_keys C-End
e2e_keys -l "2145559999"
e2e_keys F10
e2e_wait_for "(214) 555-9999"
e2e_wait_for "Vendor Maintenance Table"

# --- delete it --------------------------------------------------------------------------
e2e_keys DC
e2e_wait_for "Press Enter to Delete"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"
for _ in $(seq 50); do
  e2e_screen | grep -qF "ZZTOP001" || break
  sleep 0.1
done
e2e_screen | grep -qF "ZZTOP001" && e2e_fail "ZZTOP001 is still listed after the delete"
e2e_keys Escape
e2e_wait_for "Update Vendors"
e2e_keys Escape
status=$(e2e_wait_exit 10) || e2e_fail "the program did not end"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"

# --- the files afterwards ----------------------------------------------------------------
for t in VENDORS NETCODE PRODUCTS; do
  out=$("$vf" check "$data/$t.DAT") || e2e_fail "vendfile check $t: $out"
done
"$vf" export "$data/VENDORS.DAT" | grep -q '^ZZTOP001,' && e2e_fail "ZZTOP001 is still in the file"
vendors_after=$("$vf" export "$data/VENDORS.DAT" | wc -l)
[ "$vendors_after" = "$vendors_before" ] || e2e_fail "$vendors_before lines before, $vendors_after after"
echo "vendor form: ok"
