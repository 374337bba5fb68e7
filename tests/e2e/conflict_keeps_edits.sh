#!/usr/bin/env bash
# Two stations change the same vendor in real terminals: both open it, the first changes
# the company name and saves; the second, which changed the address, saves after it and is
# told the vendor changed elsewhere, yet sees the first one's name with its own address
# still typed in. Then both change the name: the second sees the first one's marked in
# yellow on red and F2 (which stands for Esc elsewhere) swaps its own back in; F10 saves,
# as the data file shows afterwards.
#   bash conflict_keeps_edits.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lib/tmux.sh"
e2e_init "$@"
e2e_demo "$work/demo"
data=$work/demo/MENU/DATA
first=$(tail -n +2 "$SOURCE_DIR/demo/VENDORS.csv" | cut -d, -f1 | LC_ALL=C sort | head -1)
name=$("$BUILD_DIR/vendfile" export "$data/VENDORS.DAT" | awk -F, -v c="$first" '$1 == c { print $2 }')
address=$("$BUILD_DIR/vendfile" export "$data/VENDORS.DAT" | awk -F, -v c="$first" '$1 == c { print $3 }')

# The second station: a session of its own on the same tmux server.
e2e_start "$work/demo" env VEND_DRIVE="$work/demo" "$BUILD_DIR/vend"
printf -v second '%q ' env TERM=tmux-256color LC_ALL=C.UTF-8 VEND_DRIVE="$work/demo" "$BUILD_DIR/vend"
e2e_tmux new-session -d -s two -x 80 -y 25 -c "$work/demo" "$second; sleep 30"
two_keys() { e2e_tmux send-keys -t two "$@"; }
two_wait_for() {
  local i=0
  while [ "$i" -lt 100 ]; do
    e2e_tmux capture-pane -t two -p | grep -qF -- "$1" && return 0
    sleep 0.1
    i=$((i + 1))
  done
  e2e_tmux capture-pane -t two -p >&2
  e2e_fail "station two: timed out waiting for: $1"
}

# Both open the first vendor (Enter on the table changes the highlighted one).
e2e_wait_for "Update Vendors"
e2e_keys Enter
e2e_wait_for "Vendor Maintenance Table"
e2e_keys Enter
e2e_wait_for "Record will be Changed"
two_wait_for "Update Vendors"
two_keys Enter
two_wait_for "Vendor Maintenance Table"
two_keys Enter
two_wait_for "Record will be Changed"

# Station one: a word more in the company name, saved.
e2e_keys Enter Enter End
e2e_keys -l " West"
e2e_keys F10
e2e_wait_for "Vendor Maintenance Table"
e2e_wait_for "$name West"

# Station two: a suite added to the address, saved: refused, the edit kept, the name theirs.
two_keys Enter Enter Enter End
two_keys -l " Suite 9"
two_keys F10
two_wait_for "Changed Elsewhere! Edits Kept"
two_wait_for "$name West"
two_wait_for "$address Suite 9"

# Station one changes the name again while station two also changes it: on station two's
# next F10 the name is theirs, in yellow on red, and F2 there swaps in its own.
e2e_keys Enter
e2e_wait_for "Record will be Changed"
e2e_keys Enter Enter End
e2e_keys -l "ern"
e2e_keys F10
e2e_wait_for "Vendor Maintenance Table"
e2e_wait_for "$name Western"
two_keys Enter Enter End
two_keys -l " Inc"
two_keys F10
two_wait_for "Changed Elsewhere! 1 to Check"
two_wait_for "$name Western"
two_cells() { e2e_tmux capture-pane -t two -p -e | python3 "$E2E_LIB_DIR/grid.py" "$@"; }
got=$(two_cells 7 13 35)
[ "$got" = "$(printf '%-35s' "$name Western")|93|41" ] || e2e_fail "the name is not marked: $got"
two_keys Enter Enter F2
two_wait_for "Showing Your Value"
two_wait_for "$name West Inc"
two_keys F10
two_wait_for "Vendor Maintenance Table"

stored=$("$BUILD_DIR/vendfile" export "$data/VENDORS.DAT" | awk -F, -v c="$first" '$1 == c { print $2 "|" $3 }')
[ "$stored" = "$name West Inc|$address Suite 9" ] || e2e_fail "stored: $stored"
e2e_keys Escape
e2e_wait_for "Enter to Select"
e2e_keys Escape
status=$(e2e_wait_exit 5) || e2e_fail "Esc on the main menu did not end the program"
[ "$status" = 0 ] || e2e_fail "the program ended with exit code $status"
echo "conflict keeps edits: ok"
