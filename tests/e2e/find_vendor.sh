#!/usr/bin/env bash
# Find in any field in a real terminal, as a clerk on the phone does it: in a vendor table
# of 100,000 vendors, Alt-S, the caller's phone number typed with its punctuation, Enter;
# the bar lands on that vendor and the detail pane shows its name; Alt-A looks for the next
# one, finds none below and goes on from the top with a notice; a name nobody has says so.
#   bash find_vendor.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"

# 100,000 vendors besides the demo's, one of them with the phone the clerk is given.
python3 - "$work/many.csv" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    out.write("CODE,NAME,CITY,STATE,PHONE1\n")
    for i in range(100000):
        phone = 7185550123 if i == 73512 else 3120000000 + i
        name = "Hudson Valley Fasteners" if i == 73512 else "Vendor %d" % i
        out.write("N%07d,%s,Albany,NY,%d\n" % (i, name, phone))
PY
"$BUILD_DIR/vendfile" import "$work/demo/MENU/DATA/VENDORS.DAT" "$work/many.csv" >/dev/null

e2e_start "$work/demo" env VEND_DRIVE="$work/demo" "$BUILD_DIR/vend"
e2e_wait_for "Update Vendors"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"

e2e_keys M-s
e2e_wait_for "Find:"
e2e_keys "(718) 555-0123" Enter
e2e_wait_for "Hudson Valley Fasteners"
# The bar (bright white on blue) on the vendor's code, its phone in the detail pane.
found=""
for row in $(seq 9 21); do
  [ "$(e2e_cells "$row" 14 10)" = " N0073512 |97|44" ] && found=$row
done
[ -n "$found" ] || e2e_fail "the bar is not on N0073512"
e2e_expect_cells 15 36 21 "Phone: (718) 555-0123|97|44"

# Alt-A: no other vendor has that number; the search goes on from the top to the same one.
e2e_keys M-a
e2e_wait_for "Passed the end: found from the top"
e2e_keys Down
sleep 0.3
if e2e_screen | grep -qF "Passed the end"; then e2e_fail "the notice stayed after a key"; fi

# A text no vendor holds: the table stays where it was.
e2e_keys M-s
e2e_wait_for "Find:"
e2e_keys "Nobody Anywhere" Enter
e2e_wait_for "Not found: Nobody Anywhere"
e2e_keys Escape
e2e_wait_for "Enter to Select"
e2e_keys Escape
status=$(e2e_wait_exit 5) || e2e_fail "Esc on the main menu did not end the program"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"
echo "find vendor: ok"
