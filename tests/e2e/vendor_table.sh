#!/usr/bin/env bash
# The vendor table in a real terminal, on the demo data: "Update Vendors" on the main menu
# shows the first thirteen demo vendors in code order in the grey list with the bar on the
# first, the down arrows, the highlighted vendor's address, ZIP, phone and fax, and the
# legend; typing a locator moves the bar; Esc returns to the main menu, whose window is
# still on screen, and Esc there ends the program with exit code 0.
#   bash vendor_table.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"

# The demo vendors in key order, and the fields of one of them, from the demo CSV.
csv="$SOURCE_DIR/demo/VENDORS.csv"
mapfile -t codes < <(tail -n +2 "$csv" | cut -d, -f1 | LC_ALL=C sort)
[ "${#codes[@]}" -gt 13 ] || e2e_fail "the demo needs more than 13 vendors"
field() {  # CODE FIELD_NUMBER
  awk -F, -v c="$1" -v f="$2" 'NR > 1 && $1 == c { print $f }' "$csv"
}
pad() { printf '%-*s' "$2" "$1"; }
zip() { local z; z=$(printf '%09d' "$1"); echo "${z:0:5}-${z:5:4}"; }
phone() { local p; p=$(printf '%010d' "$1"); echo "(${p:0:3}) ${p:3:3}-${p:6:4}"; }

e2e_start "$work/demo" env VEND_DRIVE="$work/demo" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"

# The box, its title in bright white on brown, and the list box in black on light grey.
e2e_expect_cells 3 10 60 "╔═════════════ [  Vendor Maintenance Table  ] ═════════════╗|97|44|97|43|97|44"
e2e_expect_cells 5 13 16 "Vendor Locator: |97|44"
e2e_expect_cells 6 12 14 "▀▀▀▀▀▀▀▀▀▀▀▀▀▀|34|47"
e2e_expect_cells 7 12 14 "│Vendor  Code│|30|47|31|47|30|47"
e2e_expect_cells 8 12 14 "├────────────┤|30|47"
# Thirteen codes on rows 9 to 21, the bar (bright white on blue) on the first; the down
# arrows on row 20 since more vendors follow.
e2e_expect_cells 9 12 14 "│  $(pad "${codes[0]}" 8)  │|30|47|97|44|30|47"
for i in $(seq 1 12); do
  row=$((9 + i))
  side="│"
  [ "$row" = 20 ] && side="↓"
  e2e_expect_cells "$row" 12 14 "$side  $(pad "${codes[$i]}" 8)  $side|30|47"
done
# The highlighted vendor's detail pane.
first=${codes[0]}
e2e_expect_cells 9 30 35 "$(pad "$(field "$first" 2)" 35)|97|44"
e2e_expect_cells 10 30 30 "$(pad "$(field "$first" 3)" 30)|97|44"
e2e_expect_cells 11 30 34 "$(pad "$(field "$first" 4)" 20) $(pad "$(field "$first" 5)" 2) $(zip "$(field "$first" 6)")|97|44"
e2e_expect_cells 15 36 21 "Phone: $(phone "$(field "$first" 9)")|97|44"
e2e_expect_cells 16 36 21 "Fax  : $(phone "$(field "$first" 12)")|97|44"
# The legend: keys in light magenta, texts in yellow, on black.
e2e_expect_cells 20 30 31 "^Multiple Adds      Ins to Add |95|40|93|40|97|44|95|40|93|40"
e2e_expect_cells 21 30 15 " Del to Delete |93|40"

# The locator: the first letters of a code later in the list bring the bar onto it.
target=${codes[20]}
e2e_keys "${target:0:4}"
e2e_expect_cells 5 29 8 "$(pad "${target:0:4}" 8)|97|44"
found=""
for row in $(seq 9 21); do
  got=$(e2e_cells "$row" 14 10)
  if [ "$got" = "$(pad " $target" 10)|97|44" ]; then found=$row; fi
done
[ -n "$found" ] || e2e_fail "the bar is not on $target after typing ${target:0:4}"
e2e_expect_cells 9 30 35 "$(pad "$(field "$target" 2)" 35)|97|44"

# Esc: back on the main menu, its window where it was, the table gone.
e2e_keys Escape
e2e_wait_for "Enter to Select"
e2e_expect_cells 2 1 27 "╔═════════════════════════╗|97|44"
e2e_expect_cells 7 7 14 "Update Vendors|30|47"
if e2e_screen | grep -qF "Vendor Maintenance Table"; then e2e_fail "the table is still on screen"; fi
e2e_keys Escape
status=$(e2e_wait_exit 5) || e2e_fail "Esc on the main menu did not end the program"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"
echo "vendor table: ok"
